/*
 * Checks four functions that work on the raw bytes of a settings text: which encoding the whole
 * has, whether bytes are valid UTF-8, how lines split into runs by encoding, and whether a section
 * header is present. Each test walks a table of inputs and expected results. The checks are
 * EXPECT, so a failing row prints its name and the later rows still run. Rows share no state and
 * can be added in any order. Bytes above ASCII are written as hex escapes, which keeps the inputs
 * independent of this source's own encoding.
 */
#include "app/SettingsEncoding.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tremblet {
namespace {

// A mark at the very start decides alone, even with an invalid byte after it. Without one, kUtf8
// needs valid UTF-8 with at least one byte above 0x7F; pure ASCII and empty text give kAnsi. One
// bad byte is enough to lose it: D0 AD is a valid pair, but the final E9 lacks its continuation
// bytes.
TEST(SettingsEncodingOf, DecidesOnTheMarkThenOnValidUtf8AboveAscii) {
    const struct {
        const char* name;
        std::string bytes;
        SettingsEncoding expected;
    } rows[] = {
        {"empty", "", SettingsEncoding::kAnsi},
        {"ASCII", "[Main]\r\nShakeEff=C:\\Games\\shake.qve\r\n", SettingsEncoding::kAnsi},
        {"UTF-16 mark", "\xFF\xFE[", SettingsEncoding::kUtf16},
        {"UTF-16 mark alone", "\xFF\xFE", SettingsEncoding::kUtf16},
        {"UTF-8 mark, ASCII after it", "\xEF\xBB\xBF[Main]\r\n", SettingsEncoding::kUtf8WithMark},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", SettingsEncoding::kUtf8WithMark},
        {"UTF-8 mark, invalid after it", "\xEF\xBB\xBF\xE9", SettingsEncoding::kUtf8WithMark},
        {"UTF-8 Cyrillic", "ShakeEff=C:\\\xD0\xAD\xD1\x84\xD1\x84\\a.qve\r\n",
         SettingsEncoding::kUtf8},
        {"UTF-8 Japanese", "x=\xE3\x82\xBD\r\n", SettingsEncoding::kUtf8},
        {"UTF-8 four bytes", "x=\xF0\x9F\x98\x80", SettingsEncoding::kUtf8},
        {"windows-1252", "ShakeEff=Caf\xE9.qve\r\n", SettingsEncoding::kAnsi},
        {"windows-1251", "ShakeEff=\xDD\xF4\xF4.qve\r\n", SettingsEncoding::kAnsi},
        {"Shift JIS", "x=\x83\x5C\r\n", SettingsEncoding::kAnsi},
        {"a UTF-8 mark further on", "x=1\r\n\xEF\xBB\xBF", SettingsEncoding::kUtf8},
        {"one bad byte among UTF-8", "\xD0\xAD \xE9", SettingsEncoding::kAnsi},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SettingsEncodingOf(row.bytes), row.expected) << row.name;
    }
}

// The forms that MultiByteToWideChar with MB_ERR_INVALID_CHARS refuses.
TEST(IsValidUtf8, RefusesWhatTheSystemRefuses) {
    // Overlong forms spend more bytes than the value needs: C0 AF would decode to 2F, which fits
    // in one byte. ED A0 80 would give the surrogate D800, and F4 90 80 80 gives 110000, one past
    // the last code point.
    const struct {
        const char* name;
        // A plain literal would end at the first NUL, so that row passes its length. Where a hex
        // escape is followed by the letter a, the literal is split, or the letter would be read as
        // part of the escape.
        std::string bytes;
        bool valid;
    } rows[] = {
        {"ASCII", "abc", true},
        {"two bytes", "\xC3\xA9", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"U+FFFF", "\xEF\xBF\xBF", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"NUL", std::string("a\0b", 3), true},
        {"lone continuation", "\x80", false},
        {"cut short at the end", "a\xD0", false},
        {"three cut short", "\xE2\x82", false},
        {"lead then ASCII",
         "\xD0"
         "a",
         false},
        {"overlong two", "\xC0\xAF", false},
        {"overlong C1", "\xC1\xBF", false},
        {"overlong three", "\xE0\x80\xAF", false},
        {"overlong four", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"FF", "\xFF", false},
        {"third byte no continuation",
         "\xE2\x82"
         "a",
         false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsValidUtf8(row.bytes), row.valid) << row.name;
    }
}

TEST(LinesByEncoding, EachLineInUtf8UnlessItIsNoValidUtf8) {
    const struct {
        const char* name;
        std::string text;
        // True marks a run of valid UTF-8 lines. Neighbouring lines of the same kind join into one
        // piece, line breaks stay in it, and the pieces in order give back the whole text. Each
        // line is judged alone: D0 and AD on two lines are both invalid and form one false run.
        std::vector<TextPiece> expected;
    } rows[] = {
        {"empty", "", {}},
        {"UTF-8 and ASCII lines: one run",
         "; \xD0\xAD\r\n[Main]\r\n",
         {{"; \xD0\xAD\r\n[Main]\r\n", true}}},
        {"a windows-1252 line among UTF-8 ones",
         "; \xD0\xAD\r\nConfIni=C:\\Pilotes_\xE9t\xE9\\conf.ini\r\nShakeEff=a.qve\r\n",
         {{"; \xD0\xAD\r\n", true},
          {"ConfIni=C:\\Pilotes_\xE9t\xE9\\conf.ini\r\n", false},
          {"ShakeEff=a.qve\r\n", true}}},
        {"two ANSI lines in a row: one run", "a=\xE9\nb=\xE8\n", {{"a=\xE9\nb=\xE8\n", false}}},
        {"the last line without a break", "a=1\r\nb=\xE9", {{"a=1\r\n", true}, {"b=\xE9", false}}},
        {"a UTF-8 sequence cut by the line break is no UTF-8",
         "a=\xD0\n\xAD\n",
         {{"a=\xD0\n\xAD\n", false}}},
        {"windows-1251 Cyrillic that happens to pair into UTF-8 stays UTF-8",
         "a=\xD0\xAD\n",
         {{"a=\xD0\xAD\n", true}}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(LinesByEncoding(row.text), row.expected) << row.name;
    }
}

TEST(HasSection, AHeaderLineOfThatNameCaseAndBlanksAside) {
    const struct {
        const char* name;
        std::string bytes;
        bool expected;
    } rows[] = {
        {"empty", "", false},
        {"the header", "[Main]\r\nShakeEff=a\r\n", true},
        {"after the UTF-8 mark", "\xEF\xBB\xBF[Main]\r\n", true},
        {"after a comment, case folded, blanks", "; \xD0\xAD\r\n  [ mAIN ] \r\n", true},
        {"the last line, no break", "x=1\n[main]", true},
        {"the simulator's conf.ini", "; \xD0\xAD\r\n[DeviceLink]\r\nport=21200\r\n", false},
        {"a longer name", "[MainWindow]\r\n", false},
        {"inside a value", "x=[Main]\r\n", false},
        {"a comment", "; [Main]\r\n", false},
    };
    for (const auto& row : rows) {
        // The name is passed without brackets and must fill the header, so [MainWindow] does not
        // match.
        EXPECT_EQ(HasSection(row.bytes, "Main"), row.expected) << row.name;
    }
}

}  // namespace
}  // namespace tremblet

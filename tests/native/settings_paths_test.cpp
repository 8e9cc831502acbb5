/*
 * Checks the text rules that turn a command line and an executable's path into the settings path
 * and effect paths, and those that read numbers and switches from settings text.
 * FirstCommandLineArgument yields the argument that ProgramSettingsPath takes, where empty means
 * the default beside the executable. The functions are called with text alone, so the paths need
 * not exist. Refused values come back as nullopt, never as a clamped number.
 */
#include "app/SettingsPaths.h"

#include <string>

#include <gtest/gtest.h>

namespace tremblet {
namespace {

// Makes wide text printable in a narrow failure message; quotes around it keep an empty row
// visible.
std::string Shown(std::wstring_view text) {
    return ::testing::PrintToString(std::wstring(text));
}

// The views point at string literals, which outlive the tables. A row built from a temporary
// std::wstring would dangle.
struct PathRow {
    std::wstring_view path;
    std::wstring_view expected;
};

// The separator stays in the result, so a file name can be appended directly. Whichever of
// backslash and colon comes last ends the folder; with neither, the result is empty.
TEST(ExecutableDirectory, EndsAtTheLastBackslashOrColon) {
    const PathRow rows[] = {
        {L"C:\\Games\\Tremblet\\qvDevLink.exe", L"C:\\Games\\Tremblet\\"},
        {L"C:qvDevLink.exe", L"C:"},
        {L"C:\\dir:stream\\x", L"C:\\dir:stream\\"},
        {L"\\\\server\\share\\qv.exe", L"\\\\server\\share\\"},
        {L"C:\\dir\\sub:qv.exe", L"C:\\dir\\sub:"},  // a colon after the last backslash
        {L"C:/Games/qv.exe", L"C:"},                 // "/" is no separator here
        {L"qvDevLink.exe", L""},
        {L"C:\\Games\\", L"C:\\Games\\"},
        {L"", L""},
        // Whole characters: no letter of any script ends a folder. In code page 932 the
        // second byte of "ソ" and "表" is the byte of the backslash.
        {L"C:\\Users\\Дмитрий\\Documents\\qvDevLink.exe", L"C:\\Users\\Дмитрий\\Documents\\"},
        {L"C:\\ソフト\\表.exe", L"C:\\ソフト\\"},
        {L"D:\\ソ", L"D:\\"},
    };
    for (const PathRow& row : rows) {
        EXPECT_EQ(ExecutableDirectory(row.path), row.expected) << Shown(row.path);
    }
}

// A dot counts only after the last backslash or colon. In "D:.x:y" the dot comes before the second
// colon, so ".ini" is appended instead of replacing anything.
TEST(ChangeFileExtension, ReplacesOnlyAnExtensionOfTheFileName) {
    const PathRow rows[] = {
        {L"C:\\Games\\qvDevLink.exe", L"C:\\Games\\qvDevLink.ini"},
        {L"C:\\Games\\qv.dev.link.exe", L"C:\\Games\\qv.dev.link.ini"},
        {L"C:\\Games.v2\\qvDevLink", L"C:\\Games.v2\\qvDevLink.ini"},  // the dot is the folder's
        {L"C:\\Games\\qvDevLink.", L"C:\\Games\\qvDevLink.ini"},
        {L"C:\\Games\\.hidden", L"C:\\Games\\.ini"},
        {L"D:file.exe", L"D:file.ini"},
        {L"D:.x:y", L"D:.x:y.ini"},
        {L"qvDevLink", L"qvDevLink.ini"},
        {L"", L".ini"},
        {L"C:\\Дмитрий.v2\\qvDevLink.exe", L"C:\\Дмитрий.v2\\qvDevLink.ini"},
        {L"C:\\ソフト\\表", L"C:\\ソフト\\表.ini"},
    };
    for (const PathRow& row : rows) {
        EXPECT_EQ(ChangeFileExtension(row.path, L".ini"), row.expected) << Shown(row.path);
    }
}

// "/" does not count, so "effects/shake.ifr" is a bare name, while a drive colon alone is enough.
TEST(HasDirectoryPart, BackslashOrColonAnywhere) {
    const struct {
        std::wstring_view path;
        bool expected;
    } rows[] = {
        {L"effect.ifr", false},     {L"", false},        {L"effects/shake.ifr", false},
        {L"sub\\effect.ifr", true}, {L"D:effect", true}, {L"C:\\fx\\effect.ifr", true},
        {L"..\\effect.ifr", true},  {L"\\effect", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(HasDirectoryPart(row.path), row.expected) << Shown(row.path);
    }
}

// Only a name without a backslash or colon gets the executable's folder in front. An empty name
// therefore gives the folder itself, not an empty path.
TEST(EffectFilePath, ABareNameLiesBesideTheExecutable) {
    const PathRow rows[] = {
        {L"guns.qve", L"C:\\Games\\guns.qve"},
        {L"Effects\\guns.qve", L"Effects\\guns.qve"},  // relative, with a folder: unchanged
        {L"D:guns.qve", L"D:guns.qve"},
        {L"", L"C:\\Games\\"},
    };
    for (const PathRow& row : rows) {
        EXPECT_EQ(EffectFilePath(row.path, L"C:\\Games\\qvDevLink.exe"), row.expected)
            << Shown(row.path);
    }
}

// Digits only, read as decimal: leading zeros are accepted, so "007" is 7, but a sign, blank,
// point or "0x" refuses the whole text. Both limits are included.
TEST(ParseWeaponLevel, AWholeNumberFrom2To100) {
    const struct {
        std::wstring_view text;
        std::optional<int32_t> level;
    } rows[] = {
        {L"2", 2},
        {L"100", 100},
        {L"55", 55},
        {L"007", 7},
        {L"1", std::nullopt},
        {L"0", std::nullopt},
        {L"101", std::nullopt},
        {L"1000", std::nullopt},
        {L"", std::nullopt},
        {L"50.5", std::nullopt},
        {L"-5", std::nullopt},
        {L"+5", std::nullopt},
        {L"5 0", std::nullopt},
        {L"0x10", std::nullopt},
        {L"abc", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ParseWeaponLevel(row.text), row.level) << Shown(row.text);
    }
}

TEST(EffectFilePath, TheExecutablesFolderTakenWhole) {
    EXPECT_EQ(EffectFilePath(L"тряска.qve", L"C:\\Users\\Дмитрий\\qvDevLink.exe"),
              L"C:\\Users\\Дмитрий\\тряска.qve");
    EXPECT_EQ(EffectFilePath(L"demo.qve", L"C:\\ソフト\\qvDevLink.exe"), L"C:\\ソフト\\demo.qve");
    // Were a character here taken for a separator, EffectFilePath would leave the name unchanged
    // instead of placing it beside the executable.
    EXPECT_FALSE(HasDirectoryPart(L"ソフト表.qve"));
}

// "0016" is accepted, so the length of the text cannot serve as the range check. "99999999999"
// does not fit in 32 bits and must be refused without overflowing.
TEST(ParsePollInterval, AWholeNumberFrom10To50) {
    const struct {
        std::wstring_view text;
        std::optional<unsigned> interval;
    } rows[] = {
        {L"10", 10u},
        {L"50", 50u},
        {L"16", 16u},
        {L"0016", 16u},
        {L"", std::nullopt},
        {L"0", std::nullopt},
        {L"5", std::nullopt},
        {L"9", std::nullopt},
        {L"51", std::nullopt},
        {L"60", std::nullopt},
        {L"fast", std::nullopt},
        {L"12.5", std::nullopt},
        {L"-10", std::nullopt},
        {L"+10", std::nullopt},
        {L"1 0", std::nullopt},
        {L"0x10", std::nullopt},
        {L"99999999999", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ParsePollInterval(row.text), row.interval) << Shown(row.text);
    }
}

// The limits 10 and 400 are included, with 9 and 401 refused. Trailing text refuses the value too:
// "150%" is not read as 150.
TEST(ParseShakeGain, AWholeNumberFrom10To400) {
    const struct {
        std::wstring_view text;
        std::optional<int32_t> gain;
    } rows[] = {
        {L"10", 10},
        {L"100", 100},
        {L"200", 200},
        {L"400", 400},
        {L"0050", 50},
        {L"", std::nullopt},
        {L"0", std::nullopt},
        {L"9", std::nullopt},
        {L"401", std::nullopt},
        {L"1000", std::nullopt},
        {L"strong", std::nullopt},
        {L"150%", std::nullopt},
        {L"1.5", std::nullopt},
        {L"-100", std::nullopt},
        {L"+100", std::nullopt},
        {L"1 00", std::nullopt},
        {L"99999999999", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ParseShakeGain(row.text), row.gain) << Shown(row.text);
    }
}

// The match is exact: "01" is refused here, though the number parsers accept leading zeros.
// nullopt differs from false, so a caller can tell an unusable text from a switch set to off.
TEST(ParseSwitch, OneIsOnZeroIsOffNothingElseCounts) {
    const struct {
        std::wstring_view text;
        std::optional<bool> on;
    } rows[] = {
        {L"1", true},
        {L"0", false},
        {L"", std::nullopt},
        {L"2", std::nullopt},
        {L"01", std::nullopt},
        {L"yes", std::nullopt},
        {L"true", std::nullopt},
        {L"on", std::nullopt},
        {L"1.0", std::nullopt},
        {L"-1", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ParseSwitch(row.text), row.on) << Shown(row.text);
    }
}

TEST(ProgramSettingsPath, ArgumentUnchangedElseTheExecutableWithIni) {
    EXPECT_EQ(ProgramSettingsPath(L"", L"C:\\Games\\qvDevLink.exe"), L"C:\\Games\\qvDevLink.ini");
    // A bare argument is not moved beside the executable, unlike a bare name given to
    // EffectFilePath.
    EXPECT_EQ(ProgramSettingsPath(L"my.cfg", L"C:\\Games\\qvDevLink.exe"), L"my.cfg");
    EXPECT_EQ(ProgramSettingsPath(L"..\\a.ini", L"C:\\Games\\qvDevLink.exe"), L"..\\a.ini");
}

// The first word is the program's name and is skipped. A quote only switches grouping on or off
// and does not end a word, so "qv Dev.exe"x is one word and y.ini is the argument. A backslash
// before a quote stays and the quote still goes, unlike in CommandLineToArgvW.
TEST(FirstCommandLineArgument, BlanksSeparateQuotesGroupAndAreRemoved) {
    // Here the path field holds a whole command line. An empty expected text means no argument was
    // found.
    const PathRow rows[] = {
        {L"qvDevLink.exe", L""},
        {L"qvDevLink.exe   ", L""},
        {L"", L""},
        {L"qvDevLink.exe my.ini", L"my.ini"},
        {L"qvDevLink.exe my.ini other.ini", L"my.ini"},
        {L"\"C:\\Program Files\\qv\\qvDevLink.exe\" \"D:\\My Settings\\qv.ini\"",
         L"D:\\My Settings\\qv.ini"},
        {L"qvDevLink.exe\tD:\\a.ini", L"D:\\a.ini"},
        {L"qvDevLink.exe \"\" D:\\a.ini", L"D:\\a.ini"},  // an empty pair is skipped
        {L"qvDevLink.exe D:\\My\" \"Settings\\a.ini", L"D:\\My Settings\\a.ini"},
        {L"qvDevLink.exe \"D:\\unclosed quote", L"D:\\unclosed quote"},
        {L"qvDevLink.exe D:\\a\\\"b c\"", L"D:\\a\\b c"},  // no backslash escapes
        {L"\"qv Dev.exe\"x y.ini", L"y.ini"},
        {L"qvDevLink.exe Настройки.ini", L"Настройки.ini"},
        {L"\"C:\\Users\\Дмитрий\\qvDevLink.exe\" \"C:\\ソフト\\設定 1.ini\"",
         L"C:\\ソフト\\設定 1.ini"},
    };
    for (const PathRow& row : rows) {
        EXPECT_EQ(FirstCommandLineArgument(row.path), row.expected) << Shown(row.path);
    }
}

}  // namespace
}  // namespace tremblet

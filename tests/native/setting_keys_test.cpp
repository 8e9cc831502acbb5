/*
 * Checks how setting names are compared, recognised and, when unknown, matched to a likely
 * intended one. Case is ignored for ASCII letters only. The keys looked up are wide strings, while
 * the suggestion and the finished message are narrow ones.
 */
#include "app/SettingKeys.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tremblet {
namespace {

// Makes a wide key printable in a failure message. The quotes gtest puts around it make an empty
// key or a trailing space visible.
std::string Shown(std::wstring_view text) {
    return ::testing::PrintToString(std::wstring(text));
}

TEST(SameKeyName, AsciiLettersInAnyCase) {
    EXPECT_TRUE(SameKeyName(L"Volume", L"vOLUME"));
    EXPECT_TRUE(SameKeyName(L"", L""));
    EXPECT_FALSE(SameKeyName(L"Volume", L"Volumes"));
    EXPECT_FALSE(SameKeyName(L"Gain1", L"Gain2"));
    // The two differ by 0x20, just as 'A' and 'a' do, so folding case by that bit without checking
    // for a letter would wrongly match them.
    EXPECT_FALSE(SameKeyName(L"[", L"{"));  // no letters: 0x5B and 0x7B are no pair
}

// The match covers the whole name: a prefix, a longer name or a trailing space is refused, as
// nothing is trimmed.
TEST(IsMainKey, EveryKnownKeyInAnyCaseAndNothingElse) {
    const struct {
        std::wstring_view key;
        bool known;
    } rows[] = {
        {L"ConfIni", true},
        {L"ShakeEff", true},
        {L"Weapon0Eff", true},
        {L"Weapon1Eff", true},
        {L"Weapon0Level", true},
        {L"Weapon1Level", true},
        {L"PollInterval", true},
        {L"StopWhenPaused", true},
        {L"ShakeGain", true},
        {L"pollinterval", true},
        {L"CONFINI", true},
        {L"wEAPON1eFF", true},
        {L"PolInterval", false},
        {L"Weapon2Eff", false},
        {L"PollInterval ", false},
        {L"", false},
        {L"Shake", false},
        {L"ShakeGainX", false},
        {L"P\u0131llInterval", false},  // a dotless i is no ASCII letter
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsMainKey(row.key), row.known) << Shown(row.key);
    }
}

// Up to two edits are accepted, and a swap of neighbours counts as one: PolIntreval has a dropped
// l and a swap, so two. The answer has the listed spelling, whatever case was typed. On a tie the
// order of the known keys decides, so reordering them can change the result for Weapon2Eff.
TEST(NearMainKey, OneOrTwoLettersAwayAndTheNearestFirst) {
    const struct {
        std::wstring_view key;
        std::optional<std::string_view> near;
    } rows[] = {
        {L"PolInterval", "PollInterval"},       // a letter dropped
        {L"Weapon1Ef", "Weapon1Eff"},           // the same
        {L"PollIntervall", "PollInterval"},     // a letter added
        {L"PollIntervak", "PollInterval"},      // a letter changed
        {L"PollIntreval", "PollInterval"},      // two neighbours swapped: one
        {L"PolIntreval", "PollInterval"},       // two letters away
        {L"Weapon0Lvl", "Weapon0Level"},        // two dropped
        {L"shakeeff", "ShakeEff"},              // case alone does not count
        {L"SHAKEEF", "ShakeEff"},               // nor here
        {L"Weapon2Eff", "Weapon0Eff"},          // one away from both: the first listed
        {L"Weapon1Efff", "Weapon1Eff"},         // nearer to 1 than to 0
        {L"StopWhenPause", "StopWhenPaused"},   //
        {L"ShakeGian", "ShakeGain"},            //
        {L"ConfIniFile", std::nullopt},         // four away
        {L"Poll", std::nullopt},                //
        {L"Interval", std::nullopt},            //
        {L"x", std::nullopt},                   //
        {L"", std::nullopt},                    //
        {L"\u041f\u043e\u043b", std::nullopt},  // Cyrillic
    };
    for (const auto& row : rows) {
        EXPECT_EQ(NearMainKey(row.key), row.near) << Shown(row.key);
    }
}

TEST(UnknownKeyLine, NamesTheKeyAndTheNearOne) {
    EXPECT_EQ(UnknownKeyLine("PolInterval", "PollInterval"),
              "PolInterval is not a setting; PollInterval?");
    EXPECT_EQ(UnknownKeyLine("Volume", std::nullopt), "Volume is not a setting");
    // These are the UTF-8 bytes of the Cyrillic key above; they must reach the message unchanged.
    EXPECT_EQ(UnknownKeyLine("\xd0\x9f\xd0\xbe\xd0\xbb", std::nullopt),
              "\xd0\x9f\xd0\xbe\xd0\xbb is not a setting");
}

}  // namespace
}  // namespace tremblet

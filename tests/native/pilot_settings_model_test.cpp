#include "app/PilotSettingsModel.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/SettingKeys.h"

namespace tremblet {

// The settings as the form's texts, for a failure's message.
void PrintTo(const PilotSettings& settings, std::ostream* out) {
    // GoogleTest finds this overload through the namespace of PilotSettings, so it has to stay
    // outside the unnamed namespace below.
    const SettingsForm form = FormOf(settings);
    // A position in the form is the number of its SettingField, which is why the index can be cast
    // to get the key.
    for (size_t i = 0; i < form.size(); ++i) {
        *out << KeyOf(static_cast<SettingField>(i)) << "=" << ::testing::PrintToString(form[i])
             << " ";
    }
}

namespace {

using Change = void (*)(PilotSettings&);

// Starts from the defaults, so a change that does nothing stands for "the default is kept". The
// tables use this for values that must be turned down.
PilotSettings Changed(Change change) {
    PilotSettings settings;
    change(settings);
    return settings;
}

// A [Main] section as a lookup: each key its text, the others missing.
using Section = std::map<std::string, std::wstring, std::less<>>;
SettingLookup LookupIn(const Section& section) {
    // Holds the section by reference, so the section must outlive the lookup; the tests keep it in
    // a named local. The map's std::less<> lets find take the view without building a string.
    return [&section](std::string_view key) -> std::optional<std::wstring> {
        const auto found = section.find(key);
        // A missing key gives no value, while a key with nothing after it gives an empty text.
        return found == section.end() ? std::nullopt : std::optional(found->second);
    };
}

TEST(PilotSettingsKeys, EachFieldHasAKeyOfItsOwnThatStartUpReads) {
    std::set<std::string_view> keys;
    for (size_t i = 0; i < kSettingFieldCount; ++i) {
        const std::string_view key = KeyOf(static_cast<SettingField>(i));
        // A field whose key is not in kMainKeys would be one that start-up does not read.
        EXPECT_TRUE(std::find(kMainKeys.begin(), kMainKeys.end(), key) != kMainKeys.end()) << key;
        keys.insert(key);
    }
    // The set drops duplicates, so two fields sharing a key would leave it one short of the count.
    EXPECT_EQ(keys.size(), kSettingFieldCount);
    // The shake's level goes by the key ShakeGain, unlike the others, whose keys end in Level.
    const struct {
        SettingsEffect effect;
        std::string_view fileKey, levelKey;
    } rows[] = {
        {SettingsEffect::kShake, "ShakeEff", "ShakeGain"},
        {SettingsEffect::kWeapon0, "Weapon0Eff", "Weapon0Level"},
        {SettingsEffect::kWeapon1, "Weapon1Eff", "Weapon1Level"},
        {SettingsEffect::kEngine, "EngineEff", "EngineLevel"},
        {SettingsEffect::kGear, "GearEff", "GearLevel"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(KeyOf(FileFieldOf(row.effect)), row.fileKey);
        EXPECT_EQ(KeyOf(LevelFieldOf(row.effect)), row.levelKey);
    }
}

// File fields and the pause switch have no range. The shake's gain goes up to 400 where the other
// levels stop at 100.
TEST(PilotSettingsKeys, TheRangesStartUpReadsBy) {
    const struct {
        SettingField field;
        std::optional<std::pair<int32_t, int32_t>> range;
    } rows[] = {
        {SettingField::kShakeFile, std::nullopt},
        {SettingField::kShakeGain, std::pair(10, 400)},
        {SettingField::kWeapon0Level, std::pair(2, 100)},
        {SettingField::kWeapon1Level, std::pair(2, 100)},
        {SettingField::kEngineLevel, std::pair(2, 100)},
        {SettingField::kEngineRpm, std::pair(500, 20000)},
        {SettingField::kGearLevel, std::pair(2, 100)},
        {SettingField::kPollInterval, std::pair(10, 50)},
        {SettingField::kGearFile, std::nullopt},
        {SettingField::kStopWhenPaused, std::nullopt},
    };
    for (const auto& row : rows) {
        const std::optional<SettingRange> range = RangeOf(row.field);
        // An ASSERT, because the comparison below dereferences row.range and must not be reached
        // when only one side has a range.
        ASSERT_EQ(range.has_value(), row.range.has_value()) << KeyOf(row.field);
        if (range) {
            EXPECT_EQ(std::pair(range->least, range->most), *row.range) << KeyOf(row.field);
        }
    }
    // The same wording returns in the form's refusals, as in "From 500 to 20000".
    EXPECT_EQ(RangeText(kEngineRpmRange), "500 to 20000");
}

TEST(ReadPilotSettings, NothingInTheFileGivesStartUpsDefaults) {
    const Section empty;
    const PilotSettings settings = ReadPilotSettings(LookupIn(empty));
    EXPECT_EQ(settings.shake, (EffectSetting{L"", 100}));
    EXPECT_EQ(settings.weapons[0], (EffectSetting{L"", 100}));
    EXPECT_EQ(settings.weapons[1], (EffectSetting{L"", 100}));
    EXPECT_EQ(settings.engine, (EffectSetting{L"", 50}));
    EXPECT_EQ(settings.engineRpm, 3000);
    EXPECT_EQ(settings.gear, (EffectSetting{L"", 60}));
    EXPECT_EQ(settings.pollInterval, 50u);
    EXPECT_FALSE(settings.stopWhenPaused);
    // Ties the values spelled out above to a default-constructed PilotSettings, which Changed and
    // other tests build on.
    EXPECT_EQ(settings, PilotSettings{});
}

TEST(ReadPilotSettings, EachKeyAsStartUpTakesItABadValueGivingTheDefault) {
    // Each row is a section with one key, so the other fields must come out as defaults. "0250" is
    // read as 250, but "+50", "1e2" and "2400.5" are not plain digits and give the default. Values
    // just past a limit, such as 9 and 401 for the gain, also give the default and are not moved
    // to the nearest limit.
    const struct {
        std::string key;
        std::wstring text;
        Change expected;
    } rows[] = {
        // Paths as written: a bare name stays bare, a missing file is kept.
        {"ShakeEff", L"shake.qve", [](PilotSettings& s) { s.shake.file = L"shake.qve"; }},
        {"ShakeEff", L"C:\\Эффекты\\тряска.qve",
         [](PilotSettings& s) { s.shake.file = L"C:\\Эффекты\\тряска.qve"; }},
        {"Weapon0Eff", L"gone.qve", [](PilotSettings& s) { s.weapons[0].file = L"gone.qve"; }},
        {"Weapon1Eff", L"D:guns.qve", [](PilotSettings& s) { s.weapons[1].file = L"D:guns.qve"; }},
        {"EngineEff", L"..\\engine.qve",
         [](PilotSettings& s) { s.engine.file = L"..\\engine.qve"; }},
        {"GearEff", L"gear.qve", [](PilotSettings& s) { s.gear.file = L"gear.qve"; }},
        {"Weapon0Eff", L"", [](PilotSettings&) {}},
        // Numbers: plain digits in range; anything else is the default.
        {"ShakeGain", L"10", [](PilotSettings& s) { s.shake.level = 10; }},
        {"ShakeGain", L"400", [](PilotSettings& s) { s.shake.level = 400; }},
        {"ShakeGain", L"0250", [](PilotSettings& s) { s.shake.level = 250; }},
        {"ShakeGain", L"9", [](PilotSettings&) {}},
        {"ShakeGain", L"401", [](PilotSettings&) {}},
        {"ShakeGain", L"", [](PilotSettings&) {}},
        {"ShakeGain", L"+50", [](PilotSettings&) {}},
        {"ShakeGain", L"-50", [](PilotSettings&) {}},
        {"ShakeGain", L"1e2", [](PilotSettings&) {}},
        {"Weapon0Level", L"2", [](PilotSettings& s) { s.weapons[0].level = 2; }},
        {"Weapon1Level", L"99", [](PilotSettings& s) { s.weapons[1].level = 99; }},
        {"Weapon1Level", L"1", [](PilotSettings&) {}},
        {"Weapon0Level", L"101", [](PilotSettings&) {}},
        {"EngineLevel", L"100", [](PilotSettings& s) { s.engine.level = 100; }},
        {"EngineLevel", L"1", [](PilotSettings&) {}},
        {"EngineRpm", L"500", [](PilotSettings& s) { s.engineRpm = 500; }},
        {"EngineRpm", L"20000", [](PilotSettings& s) { s.engineRpm = 20000; }},
        {"EngineRpm", L"499", [](PilotSettings&) {}},
        {"EngineRpm", L"20001", [](PilotSettings&) {}},
        {"EngineRpm", L"2400.5", [](PilotSettings&) {}},
        {"GearLevel", L"2", [](PilotSettings& s) { s.gear.level = 2; }},
        {"GearLevel", L"0", [](PilotSettings&) {}},
        {"PollInterval", L"10", [](PilotSettings& s) { s.pollInterval = 10; }},
        {"PollInterval", L"9", [](PilotSettings&) {}},
        {"PollInterval", L"51", [](PilotSettings&) {}},
        {"PollInterval", L"99999999999", [](PilotSettings&) {}},
        {"StopWhenPaused", L"1", [](PilotSettings& s) { s.stopWhenPaused = true; }},
        {"StopWhenPaused", L"0", [](PilotSettings&) {}},
        {"StopWhenPaused", L"yes", [](PilotSettings&) {}},
        {"StopWhenPaused", L"2", [](PilotSettings&) {}},
    };
    for (const auto& row : rows) {
        // LookupIn keeps a reference to this section, so it needs a name that lasts through the
        // read.
        const Section section{{row.key, row.text}};
        EXPECT_EQ(ReadPilotSettings(LookupIn(section)), Changed(row.expected))
            << row.key << "=" << ::testing::PrintToString(row.text);
    }
}

TEST(ReadPilotSettings, AWholeSectionReadsIntoEveryField) {
    // Each value differs from its default, and the two weapons differ from each other, so a field
    // left unread or a swapped pair shows up. ConfIni must be passed over without harm.
    const Section section{
        {"ConfIni", L"C:\\Games\\conf.ini"},  // not the dialog's
        {"ShakeEff", L"shake.qve"},
        {"ShakeGain", L"150"},
        {"Weapon0Eff", L"guns.qve"},
        {"Weapon0Level", L"80"},
        {"Weapon1Eff", L"C:\\rockets.qve"},
        {"Weapon1Level", L"70"},
        {"EngineEff", L"engine.qve"},
        {"EngineLevel", L"40"},
        {"EngineRpm", L"2400"},
        {"GearEff", L"gear.qve"},
        {"GearLevel", L"30"},
        {"PollInterval", L"20"},
        {"StopWhenPaused", L"1"},
    };
    PilotSettings expected;
    expected.shake = {L"shake.qve", 150};
    expected.weapons = {EffectSetting{L"guns.qve", 80}, EffectSetting{L"C:\\rockets.qve", 70}};
    expected.engine = {L"engine.qve", 40};
    expected.engineRpm = 2400;
    expected.gear = {L"gear.qve", 30};
    expected.pollInterval = 20;
    expected.stopWhenPaused = true;
    EXPECT_EQ(ReadPilotSettings(LookupIn(section)), expected);
}

TEST(ResolvedForRun, ABareNameLiesBesideTheExecutable) {
    // Ends in a backslash, because the expected paths are made by plain joining.
    const std::wstring dir = L"C:\\Program Files\\Тремблет\\";
    // A name with a backslash or a drive letter is left as written, even "D:effect.qve" and
    // "..\\effect.qve". A forward slash alone does not count as a path, so "sub/effect.qve" still
    // gets the folder put before it.
    const struct {
        std::wstring file;
        std::wstring shake;   // the shake's path for the run
        std::wstring weapon;  // a weapon's, the engine's and the gear's
    } rows[] = {
        {L"effect.qve", dir + L"effect.qve", dir + L"effect.qve"},
        {L"", dir, L""},  // the shake's folder names no file; the others stay off
        {L"D:\\effects\\effect.qve", L"D:\\effects\\effect.qve", L"D:\\effects\\effect.qve"},
        {L"D:effect.qve", L"D:effect.qve", L"D:effect.qve"},
        {L"..\\effect.qve", L"..\\effect.qve", L"..\\effect.qve"},
        {L"sub/effect.qve", dir + L"sub/effect.qve", dir + L"sub/effect.qve"},
    };
    for (const auto& row : rows) {
        PilotSettings settings;
        settings.shake = {row.file, 150};
        settings.weapons = {EffectSetting{row.file, 80}, EffectSetting{row.file, 70}};
        settings.engine = {row.file, 40};
        settings.gear = {row.file, 30};
        // Copied first and then given new paths only, so the comparison also shows that levels and
        // the remaining settings pass through unchanged.
        PilotSettings expected = settings;
        expected.shake.file = row.shake;
        // The shake is left out because an empty name becomes the folder for it but stays empty
        // for these four.
        for (EffectSetting* effect :
             {&expected.weapons[0], &expected.weapons[1], &expected.engine, &expected.gear}) {
            effect->file = row.weapon;
        }
        EXPECT_EQ(ResolvedForRun(settings, dir), expected) << ::testing::PrintToString(row.file);
    }
}

// A form filled in from settings every file of which exists beside the executable or where
// its path says.
class CheckFormTest : public ::testing::Test {
protected:
    CheckFormTest() {
        // The second weapon and the gear have no file but do have levels of their own, so the
        // tests also cover the settings of effects that are off.
        valid.shake = {L"shake.qve", 150};
        valid.weapons = {EffectSetting{L"guns.qve", 80}, EffectSetting{L"", 70}};
        valid.engine = {L"D:\\Эффекты\\мотор.qve", 40};
        valid.engineRpm = 2400;
        valid.gear = {L"", 30};
        valid.pollInterval = 20;
    }

    // Runs CheckForm against the made-up set of files and notes each path it asks about. Names are
    // compared exactly, letter case included.
    FormCheck Check(const SettingsForm& form) {
        return CheckForm(form, kDir, [this](const std::wstring& path) {
            asked.push_back(path);
            return existing.contains(path);
        });
    }

    // Static, so that the initializer of existing below can use it.
    static inline const std::wstring kDir = L"C:\\Tremblet\\";
    // Holds full paths as the run would use them. The folder itself is not among them, which is
    // why a path naming only the folder is refused as no file.
    std::set<std::wstring> existing = {kDir + L"shake.qve", kDir + L"guns.qve",
                                       L"D:\\Эффекты\\мотор.qve", L"D:guns.qve"};
    // In the order of the questions; it grows with each Check in the same test.
    std::vector<std::wstring> asked;
    PilotSettings valid;
};

TEST_F(CheckFormTest, ARightFormGivesItsSettingsEachFileLookedForWhereTheRunTakesIt) {
    const FormCheck check = Check(FormOf(valid));
    EXPECT_TRUE(check.refusals.empty());
    EXPECT_EQ(check.settings, valid);
    // The bare names are looked for in the folder, yet the settings checked above keep them bare.
    // The two empty files are not asked about.
    EXPECT_EQ(asked, (std::vector<std::wstring>{kDir + L"shake.qve", kDir + L"guns.qve",
                                                L"D:\\Эффекты\\мотор.qve"}));
}

TEST_F(CheckFormTest, EachFieldTakenOrRefusedWithAFewWords) {
    // Blanks around a number are dropped, but "2 0" is no number. "-20" and "99999999999" are
    // whole numbers out of range and get the range as their refusal, while "+20" and a lone "-"
    // are told they are not whole numbers. An empty file is refused for the shake only; for the
    // other effects it means off.
    const struct {
        SettingField field;
        std::wstring text;
        std::optional<std::string> refusal;  // none: taken, with `taken` changed
        // Stays null in the rows that expect a refusal; only the branch for taken values calls it.
        Change taken = nullptr;
    } rows[] = {
        {SettingField::kShakeGain, L"400", {}, [](PilotSettings& s) { s.shake.level = 400; }},
        {SettingField::kShakeGain, L"10", {}, [](PilotSettings& s) { s.shake.level = 10; }},
        {SettingField::kShakeGain, L" 250 ", {}, [](PilotSettings& s) { s.shake.level = 250; }},
        {SettingField::kShakeGain, L"0250", {}, [](PilotSettings& s) { s.shake.level = 250; }},
        {SettingField::kShakeGain, L"9", "From 10 to 400"},
        {SettingField::kShakeGain, L"401", "From 10 to 400"},
        {SettingField::kShakeGain, L"-20", "From 10 to 400"},
        {SettingField::kShakeGain, L"99999999999", "From 10 to 400"},
        {SettingField::kShakeGain, L"", "Not a whole number"},
        {SettingField::kShakeGain, L"12.5", "Not a whole number"},
        {SettingField::kShakeGain, L"+20", "Not a whole number"},
        {SettingField::kShakeGain, L"2 0", "Not a whole number"},
        {SettingField::kShakeGain, L"abc", "Not a whole number"},
        {SettingField::kShakeGain, L"-", "Not a whole number"},
        {SettingField::kWeapon0Level, L"2", {}, [](PilotSettings& s) { s.weapons[0].level = 2; }},
        {SettingField::kWeapon0Level, L"1", "From 2 to 100"},
        {SettingField::kWeapon1Level, L"101", "From 2 to 100"},  // its weapon off: still checked
        {SettingField::kEngineLevel, L"0", "From 2 to 100"},
        {SettingField::kGearLevel, L"100", {}, [](PilotSettings& s) { s.gear.level = 100; }},
        {SettingField::kEngineRpm, L"20000", {}, [](PilotSettings& s) { s.engineRpm = 20000; }},
        {SettingField::kEngineRpm, L"499", "From 500 to 20000"},
        {SettingField::kPollInterval, L"10", {}, [](PilotSettings& s) { s.pollInterval = 10; }},
        {SettingField::kPollInterval, L"51", "From 10 to 50"},
        {SettingField::kStopWhenPaused,
         L"1",
         {},
         [](PilotSettings& s) { s.stopWhenPaused = true; }},
        {SettingField::kStopWhenPaused, L"2", "Neither 1 nor 0"},
        // Files: looked for where the run takes them, kept as given.
        {SettingField::kShakeFile, L"", "The shake needs a file"},
        {SettingField::kShakeFile, L"missing.qve", "No such file"},
        {SettingField::kShakeFile, L"C:\\Tremblet\\", "No such file"},  // the folder
        {SettingField::kShakeFile,
         L"C:\\Tremblet\\shake.qve",
         {},
         [](PilotSettings& s) { s.shake.file = L"C:\\Tremblet\\shake.qve"; }},
        // As the profile functions read it back: the blanks and the quotes around it go.
        {SettingField::kShakeFile,
         L"  guns.qve\t",
         {},
         [](PilotSettings& s) { s.shake.file = L"guns.qve"; }},
        {SettingField::kShakeFile,
         L"\"C:\\Tremblet\\guns.qve\"",
         {},
         [](PilotSettings& s) { s.shake.file = L"C:\\Tremblet\\guns.qve"; }},
        {SettingField::kWeapon0File, L"", {}, [](PilotSettings& s) { s.weapons[0].file = L""; }},
        {SettingField::kWeapon0File, L"gone.qve", "No such file"},
        {SettingField::kWeapon1File,
         L"D:guns.qve",
         {},
         [](PilotSettings& s) { s.weapons[1].file = L"D:guns.qve"; }},
        {SettingField::kEngineFile, L"", {}, [](PilotSettings& s) { s.engine.file = L""; }},
        {SettingField::kGearFile, L"D:\\Эффекты\\шасси.qve", "No such file"},
    };
    for (const auto& row : rows) {
        // A fresh valid form with one field replaced, so a refusal can come from that field alone.
        SettingsForm form = FormOf(valid);
        form[static_cast<size_t>(row.field)] = row.text;
        const FormCheck check = Check(form);
        const std::string shown =
            std::string(KeyOf(row.field)) + "=" + ::testing::PrintToString(row.text);
        if (row.refusal) {
            EXPECT_FALSE(check.settings.has_value()) << shown;
            // An ASSERT, because the lines below index the first refusal. A failure here ends the
            // whole test, and the rows after it are not run.
            ASSERT_EQ(check.refusals.size(), 1u) << shown;
            EXPECT_EQ(check.refusals[0].field, row.field) << shown;
            EXPECT_EQ(check.refusals[0].text, *row.refusal) << shown;
        } else {
            // Starts from valid, not from the defaults, so the comparison also shows that the
            // other fields were kept.
            PilotSettings expected = valid;
            row.taken(expected);
            EXPECT_TRUE(check.refusals.empty()) << shown;
            EXPECT_EQ(check.settings, expected) << shown;
        }
    }
}

TEST_F(CheckFormTest, EveryFieldRefusedIsNamedInTheFieldsOrderAndNoneIsTaken) {
    SettingsForm form = FormOf(valid);
    // Filled in out of order on purpose: the poll interval comes first here but must be refused
    // last, since the shake's file, the engine's speed and the poll interval stand at positions 0,
    // 8 and 11 of the form.
    form[static_cast<size_t>(SettingField::kPollInterval)] = L"5";
    form[static_cast<size_t>(SettingField::kShakeFile)] = L"";
    form[static_cast<size_t>(SettingField::kEngineRpm)] = L"fast";
    const FormCheck check = Check(form);
    // One bad field is enough to withhold all settings, so a form is not taken in part.
    EXPECT_FALSE(check.settings.has_value());
    ASSERT_EQ(check.refusals.size(), 3u);
    EXPECT_EQ(check.refusals[0].field, SettingField::kShakeFile);
    EXPECT_EQ(check.refusals[0].text, "The shake needs a file");
    EXPECT_EQ(check.refusals[1].field, SettingField::kEngineRpm);
    EXPECT_EQ(check.refusals[1].text, "Not a whole number");
    EXPECT_EQ(check.refusals[2].field, SettingField::kPollInterval);
    EXPECT_EQ(check.refusals[2].text, "From 10 to 50");
}

TEST(FormOf, TheFieldsAsTextInTheirOrder) {
    // Only some fields are set, so the expected texts also hold defaults such as 100, 50, 3000 and
    // 60. A swap in the order of the fields would put a text in the wrong place.
    PilotSettings settings;
    settings.shake = {L"C:\\Эффекты\\тряска.qve", 150};
    settings.weapons[1] = {L"rockets.qve", 2};
    settings.stopWhenPaused = true;
    EXPECT_EQ(FormOf(settings),
              (SettingsForm{L"C:\\Эффекты\\тряска.qve", L"150", L"", L"100", L"rockets.qve", L"2",
                            L"", L"50", L"3000", L"", L"60", L"50", L"1"}));
    // False is written as "0" and not left empty, the form in which CheckForm and the file expect
    // the switch.
    EXPECT_EQ(FormOf(PilotSettings{})[static_cast<size_t>(SettingField::kStopWhenPaused)], L"0");
}

TEST(ChangedSettings, OnlyTheKeysThatDifferInTheFieldsOrderAndTheyReadBack) {
    // The starting point of each row, with values other than the defaults, so that going back to a
    // default, such as the switch to off, still has to be written.
    const Change kBefore = [](PilotSettings& s) {
        s.shake = {L"shake.qve", 150};
        s.weapons[0] = {L"guns.qve", 80};
        s.stopWhenPaused = true;
    };
    using Writes = std::vector<std::pair<std::string_view, std::wstring>>;
    // A cleared file is written as an empty value, since leaving the key out would let the old
    // path stand. "Shake.qve" against "shake.qve" is a change, because the texts are compared with
    // their letter case.
    const struct {
        Change change;
        Writes writes;
    } rows[] = {
        {[](PilotSettings&) {}, {}},
        {[](PilotSettings& s) { s.shake.level = 200; }, {{"ShakeGain", L"200"}}},
        {[](PilotSettings& s) { s.weapons[0].file.clear(); }, {{"Weapon0Eff", L""}}},
        {[](PilotSettings& s) { s.weapons[1].file = L"D:\\Эффекты\\ракеты.qve"; },
         {{"Weapon1Eff", L"D:\\Эффекты\\ракеты.qve"}}},
        {[](PilotSettings& s) { s.shake.file = L"Shake.qve"; }, {{"ShakeEff", L"Shake.qve"}}},
        {[](PilotSettings& s) { s.stopWhenPaused = false; }, {{"StopWhenPaused", L"0"}}},
        {[](PilotSettings& s) {
             // Set in a mixed order, while the writes must come out in the order of the fields.
             s.pollInterval = 10;
             s.gear.level = 2;
             s.engine.file = L"engine.qve";
             s.engineRpm = 20000;
         },
         {{"EngineEff", L"engine.qve"},
          {"EngineRpm", L"20000"},
          {"GearLevel", L"2"},
          {"PollInterval", L"10"}}},
        // A level set back to what it was is no change.
        {[](PilotSettings& s) {
             // Only the values before and after count, not the steps between them, so this row
             // expects no write.
             s.shake.level = 151;
             s.shake.level = 150;
         },
         {}},
    };
    const PilotSettings before = Changed(kBefore);
    for (const auto& row : rows) {
        // Each row changes its own copy, so the rows do not build on one another.
        PilotSettings after = before;
        row.change(after);
        const std::vector<SettingWrite> changes = ChangedSettings(before, after);
        Writes writes;
        for (const SettingWrite& write : changes) {
            writes.emplace_back(write.key, write.value);
        }
        EXPECT_EQ(writes, row.writes);
        // The file that held before's values, with these writes, reads as after.
        Section section;
        // Stands in for the file on disk: first it gets each key with its old text, then the
        // writes go on top.
        const SettingsForm form = FormOf(before);
        for (size_t i = 0; i < form.size(); ++i) {
            section[std::string(KeyOf(static_cast<SettingField>(i)))] = form[i];
        }
        for (const SettingWrite& write : changes) {
            // Assigning replaces the old text; an insert would leave it in place, since the key is
            // already there.
            section[std::string(write.key)] = write.value;
        }
        // Proves the list complete: a change missing from the writes would leave its old value in
        // the section, and reading would not give after.
        EXPECT_EQ(ReadPilotSettings(LookupIn(section)), after);
    }
}

}  // namespace
}  // namespace tremblet

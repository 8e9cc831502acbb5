#include "app/SettingsPaths.h"

#include <string>

#include <gtest/gtest.h>

namespace tremblet {
namespace {

struct PathRow {
    AnsiStringView path;
    AnsiStringView expected;
};

TEST(ExecutableDirectory, EndsAtTheLastBackslashOrColon) {
    const PathRow rows[] = {
        {"C:\\Games\\Tremblet\\qvDevLink.exe", "C:\\Games\\Tremblet\\"},
        {"C:qvDevLink.exe", "C:"},
        {"C:\\dir:stream\\x", "C:\\dir:stream\\"},
        {"\\\\server\\share\\qv.exe", "\\\\server\\share\\"},
        {"C:\\dir\\sub:qv.exe", "C:\\dir\\sub:"},  // a colon after the last backslash
        {"C:/Games/qv.exe", "C:"},                 // "/" is no separator here
        {"qvDevLink.exe", ""},
        {"C:\\Games\\", "C:\\Games\\"},
        {"", ""},
    };
    for (const PathRow& row : rows) {
        EXPECT_EQ(ExecutableDirectory(row.path), row.expected) << row.path;
    }
}

TEST(ChangeFileExtension, ReplacesOnlyAnExtensionOfTheFileName) {
    const PathRow rows[] = {
        {"C:\\Games\\qvDevLink.exe", "C:\\Games\\qvDevLink.ini"},
        {"C:\\Games\\qv.dev.link.exe", "C:\\Games\\qv.dev.link.ini"},
        {"C:\\Games.v2\\qvDevLink", "C:\\Games.v2\\qvDevLink.ini"},  // the dot is the folder's
        {"C:\\Games\\qvDevLink.", "C:\\Games\\qvDevLink.ini"},
        {"C:\\Games\\.hidden", "C:\\Games\\.ini"},
        {"D:file.exe", "D:file.ini"},
        {"D:.x:y", "D:.x:y.ini"},
        {"qvDevLink", "qvDevLink.ini"},
        {"", ".ini"},
    };
    for (const PathRow& row : rows) {
        EXPECT_EQ(ChangeFileExtension(row.path, ".ini"), row.expected) << row.path;
    }
}

TEST(HasDirectoryPart, BackslashOrColonAnywhere) {
    const struct {
        AnsiStringView path;
        bool expected;
    } rows[] = {
        {"effect.ifr", false},     {"", false},        {"effects/shake.ifr", false},
        {"sub\\effect.ifr", true}, {"D:effect", true}, {"C:\\fx\\effect.ifr", true},
        {"..\\effect.ifr", true},  {"\\effect", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(HasDirectoryPart(row.path), row.expected) << row.path;
    }
}

TEST(EffectFilePath, ABareNameLiesBesideTheExecutable) {
    const PathRow rows[] = {
        {"guns.qve", "C:\\Games\\guns.qve"},
        {"Effects\\guns.qve", "Effects\\guns.qve"},  // relative, with a folder: unchanged
        {"D:guns.qve", "D:guns.qve"},
        {"", "C:\\Games\\"},
    };
    for (const PathRow& row : rows) {
        EXPECT_EQ(EffectFilePath(row.path, "C:\\Games\\qvDevLink.exe"), row.expected) << row.path;
    }
}

TEST(ParseWeaponLevel, AWholeNumberFrom2To100) {
    const struct {
        AnsiStringView text;
        std::optional<int32_t> level;
    } rows[] = {
        {"2", 2},
        {"100", 100},
        {"55", 55},
        {"007", 7},
        {"1", std::nullopt},
        {"0", std::nullopt},
        {"101", std::nullopt},
        {"1000", std::nullopt},
        {"", std::nullopt},
        {"50.5", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"5 0", std::nullopt},
        {"0x10", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ParseWeaponLevel(row.text), row.level) << row.text;
    }
}

TEST(ParsePollInterval, AWholeNumberFrom10To50) {
    const struct {
        AnsiStringView text;
        std::optional<unsigned> interval;
    } rows[] = {
        {"10", 10u},
        {"50", 50u},
        {"16", 16u},
        {"0016", 16u},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"5", std::nullopt},
        {"9", std::nullopt},
        {"51", std::nullopt},
        {"60", std::nullopt},
        {"fast", std::nullopt},
        {"12.5", std::nullopt},
        {"-10", std::nullopt},
        {"+10", std::nullopt},
        {"1 0", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ParsePollInterval(row.text), row.interval) << row.text;
    }
}

TEST(ProgramSettingsPath, ArgumentUnchangedElseTheExecutableWithIni) {
    EXPECT_EQ(ProgramSettingsPath("", "C:\\Games\\qvDevLink.exe"), "C:\\Games\\qvDevLink.ini");
    EXPECT_EQ(ProgramSettingsPath("my.cfg", "C:\\Games\\qvDevLink.exe"), "my.cfg");
    EXPECT_EQ(ProgramSettingsPath("..\\a.ini", "C:\\Games\\qvDevLink.exe"), "..\\a.ini");
}

TEST(FirstCommandLineArgument, BlanksSeparateQuotesGroupAndAreRemoved) {
    const PathRow rows[] = {
        {"qvDevLink.exe", ""},
        {"qvDevLink.exe   ", ""},
        {"", ""},
        {"qvDevLink.exe my.ini", "my.ini"},
        {"qvDevLink.exe my.ini other.ini", "my.ini"},
        {"\"C:\\Program Files\\qv\\qvDevLink.exe\" \"D:\\My Settings\\qv.ini\"",
         "D:\\My Settings\\qv.ini"},
        {"qvDevLink.exe\tD:\\a.ini", "D:\\a.ini"},
        {"qvDevLink.exe \"\" D:\\a.ini", "D:\\a.ini"},  // an empty pair is skipped
        {"qvDevLink.exe D:\\My\" \"Settings\\a.ini", "D:\\My Settings\\a.ini"},
        {"qvDevLink.exe \"D:\\unclosed quote", "D:\\unclosed quote"},
        {"qvDevLink.exe D:\\a\\\"b c\"", "D:\\a\\b c"},  // no backslash escapes
        {"\"qv Dev.exe\"x y.ini", "y.ini"},
        {"qvDevLink.exe \xcd\xe0\xf1\xf2\xf0\xee\xe9\xea\xe8.ini",
         "\xcd\xe0\xf1\xf2\xf0\xee\xe9\xea\xe8.ini"},
    };
    for (const PathRow& row : rows) {
        EXPECT_EQ(FirstCommandLineArgument(row.path), row.expected) << row.path;
    }
}

}  // namespace
}  // namespace tremblet

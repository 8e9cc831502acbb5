// The INI file object against real files and the system's profile functions.
#include "platform/IniFile.h"

#include <windows.h>

#include <limits>
#include <optional>

#include "platform/AppError.h"
#include "settings_test_files.h"

namespace tremblet {
namespace {

using testing::LockedFolder;
using testing::PathExists;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

TEST(IniFile, MissingFileSectionOrKeyReadsEmptyOrTheDefault) {
    const TempFolder folder;
    WriteBytes(folder / "a.ini", "[Main]\r\nConfIni=C:\\Games\\conf.ini\r\n");
    const IniFile missingFile(folder / "none.ini");
    const IniFile file(folder / "a.ini");

    EXPECT_EQ(missingFile.ReadString("Main", "ConfIni"), "");
    EXPECT_EQ(missingFile.ReadInteger("Main", "ConfIni", 7), 7);
    EXPECT_EQ(file.ReadString("Other", "ConfIni"), "");
    EXPECT_EQ(file.ReadString("Main", "ShakeEff"), "");
    EXPECT_EQ(file.ReadInteger("Main", "Port", -1), -1);
    // Matching is without regard to case, as the profile functions do.
    EXPECT_EQ(file.ReadString("MAIN", "confini"), "C:\\Games\\conf.ini");
    EXPECT_FALSE(PathExists(folder / "none.ini"));
}

TEST(IniFile, ReadsAtMost2047Characters) {
    const TempFolder folder;
    const std::string value(3000, 'v');
    WriteBytes(folder / "a.ini", "[Main]\r\nShakeEff=" + value + "\r\n");
    EXPECT_EQ(IniFile(folder / "a.ini").ReadString("Main", "ShakeEff"),
              AsciiToAnsi(value.substr(0, 2047)));
}

// Decimal only, with leading blanks and a sign; everything else is "not an integer".
TEST(IniFile, ReadIntegerTakesSignedDecimalsInThe32BitRange) {
    const struct {
        const char* text;
        std::optional<int32_t> expected;
    } rows[] = {
        {"21200", 21200},
        {"-1", -1},
        {"+21100", 21100},
        {"007", 7},
        {"\" 42\"", 42},  // the profile functions drop the quotes; the blank stays
        {"2147483647", std::numeric_limits<int32_t>::max()},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"0x52D0", std::nullopt},
        {"$52D0", std::nullopt},
        {"21200abc", std::nullopt},
        {"21 200", std::nullopt},
        {"1.5", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
    };
    const TempFolder folder;
    std::string content = "[Numbers]\r\n";
    for (size_t i = 0; i < std::size(rows); ++i) {
        content += "n" + std::to_string(i) + "=" + rows[i].text + "\r\n";
    }
    WriteBytes(folder / "n.ini", content);
    const IniFile file(folder / "n.ini");
    constexpr int32_t kDefault = -77;
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(file.ReadInteger("Numbers", "n" + std::to_string(i), kDefault),
                  rows[i].expected.value_or(kDefault))
            << rows[i].text;
    }
}

TEST(IniFile, WritesCreateTheFileSectionAndKeyAndReadBack) {
    const TempFolder folder;
    {
        IniFile file(folder / "new.ini");
        file.WriteString("Main", "ConfIni", "D:\\IL-2\\conf.ini");
        file.WriteInteger("DeviceLink", "port", -21200);
        EXPECT_EQ(file.ReadString("Main", "ConfIni"), "D:\\IL-2\\conf.ini");
        EXPECT_EQ(file.ReadInteger("DeviceLink", "port", 0), -21200);
    }
    EXPECT_EQ(ReadBytes(folder / "new.ini"),
              "[Main]\r\nConfIni=D:\\IL-2\\conf.ini\r\n[DeviceLink]\r\nport=-21200\r\n");
}

TEST(IniFile, ARefusedWriteNamesTheFile) {
    const TempFolder folder;
    // A folder that does not exist; its name holds a letter beyond ASCII, which the message
    // carries as UTF-8.
    const AnsiString missing = folder / "gone\xC9\\x.ini";
    wchar_t wide[8] = {};
    MultiByteToWideChar(CP_ACP, 0, "\xC9", 1, wide, 7);
    char utf8[8] = {};
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);

    IniFile file(missing);
    try {
        file.WriteString("Main", "ConfIni", "x");
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Unable to write to " + AnsiToUtf8(folder.Path()) + "gone" + utf8 + "\\x.ini");
    }
    EXPECT_FALSE(PathExists(folder / "gone\xC9"));
}

// A file the system will not let anyone change (error 5, where a missing folder gives 3).
TEST(IniFile, ALockedFileRefusesTheWrite) {
    ASSERT_FALSE(LockedFolder().empty())
        << "TREMBLET_LOCKED_DIR: the locked files of the CTest fixture";
    const AnsiString locked = LockedFolder() + "settings.ini";
    IniFile file(locked);
    try {
        file.WriteInteger("Main", "ShakeEff", 5);
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + AnsiToUtf8(locked));
    }
}

}  // namespace
}  // namespace tremblet

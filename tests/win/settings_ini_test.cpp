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
using testing::Utf16File;
using testing::WriteBytes;

TEST(IniFile, MissingFileSectionOrKeyReadsEmptyOrTheDefault) {
    const TempFolder folder;
    WriteBytes(folder / L"a.ini", "[Main]\r\nConfIni=C:\\Games\\conf.ini\r\n");
    const IniFile missingFile(folder / L"none.ini");
    const IniFile file(folder / L"a.ini");

    EXPECT_EQ(missingFile.ReadString("Main", "ConfIni"), L"");
    EXPECT_EQ(missingFile.ReadInteger("Main", "ConfIni", 7), 7);
    EXPECT_EQ(file.ReadString("Other", "ConfIni"), L"");
    EXPECT_EQ(file.ReadString("Main", "ShakeEff"), L"");
    EXPECT_EQ(file.ReadInteger("Main", "Port", -1), -1);
    // Matching is without regard to case, as the profile functions do.
    EXPECT_EQ(file.ReadString("MAIN", "confini"), L"C:\\Games\\conf.ini");
    EXPECT_FALSE(PathExists(folder / L"none.ini"));
}

TEST(IniFile, ReadsAtMost2047Characters) {
    const TempFolder folder;
    const std::string value(3000, 'v');
    WriteBytes(folder / L"a.ini", "[Main]\r\nShakeEff=" + value + "\r\n");
    EXPECT_EQ(IniFile(folder / L"a.ini").ReadString("Main", "ShakeEff"), std::wstring(2047, L'v'));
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
    WriteBytes(folder / L"n.ini", content);
    const IniFile file(folder / L"n.ini");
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
        IniFile file(folder / L"new.ini");
        file.WriteString("Main", "ConfIni", L"D:\\IL-2\\conf.ini");
        file.WriteInteger("DeviceLink", "port", -21200);
        EXPECT_EQ(file.ReadString("Main", "ConfIni"), L"D:\\IL-2\\conf.ini");
        EXPECT_EQ(file.ReadInteger("DeviceLink", "port", 0), -21200);
    }
    EXPECT_EQ(ReadBytes(folder / L"new.ini"),
              "[Main]\r\nConfIni=D:\\IL-2\\conf.ini\r\n[DeviceLink]\r\nport=-21200\r\n");
}

TEST(IniFile, ARefusedWriteNamesTheFile) {
    const TempFolder folder;
    // A folder that does not exist; its name holds letters of the code page and beyond it,
    // which the message carries whole, as UTF-8. So does a value that would turn the file
    // into UTF-16 first.
    const std::wstring missing = folder / L"goneÉДソ\\x.ini";
    for (const std::wstring value : {L"x", L"Дмитрий"}) {
        IniFile file(missing);
        try {
            file.WriteString("Main", "ConfIni", value);
            ADD_FAILURE() << "no error";
        } catch (const AppError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Unable to write to " + WideToUtf8(folder.Path()) + "goneÉДソ\\x.ini");
        }
    }
    EXPECT_FALSE(PathExists(folder / L"goneÉДソ"));
}

// A file the system will not let anyone change (error 5, where a missing folder gives 3).
TEST(IniFile, ALockedFileRefusesTheWrite) {
    ASSERT_FALSE(LockedFolder().empty())
        << "TREMBLET_LOCKED_DIR: the locked files of the CTest fixture";
    const std::wstring locked = LockedFolder() + L"settings.ini";
    const std::string before = ReadBytes(locked);
    IniFile file(locked);
    try {
        file.WriteInteger("Main", "ShakeEff", 5);
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + WideToUtf8(locked));
    }
    // Nor may it be turned into UTF-16: the new text, written beside it, cannot take its
    // place, and goes.
    try {
        file.WriteString("Main", "ConfIni", L"C:\\Users\\Дмитрий\\conf.ini");
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + WideToUtf8(locked));
    }
    EXPECT_EQ(ReadBytes(locked), before);
    EXPECT_FALSE(PathExists(locked + L".new"));
}

// A file marked read-only is the user's to protect: it is not replaced either, though its
// folder would allow it.
TEST(IniFile, AReadOnlyFileIsNotReplaced) {
    const TempFolder folder;
    const std::wstring path = folder / L"qvDevLink.ini";
    const std::string before = "[Main]\r\nShakeEff=a.qve\r\n";
    WriteBytes(path, before);
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    IniFile file(path);
    try {
        file.ReplaceWithUtf16(L"[Main]\r\n");
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + WideToUtf8(path));
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_FALSE(PathExists(path + L".new"));
}

// A drive that fills up while the new text is written (a stick nearly full): the write fails
// half-way, and the file keeps every byte it had. The fixture mounts a drive of 16 KiB; the
// file takes two of its 4 KiB pages, the test fills it up to the last page, and the UTF-16
// text needs four: written in place, it would leave the mark, three pages of the new text and
// nothing of the old.
TEST(IniFile, ARewriteThatFillsTheDriveLeavesTheFileByteForByte) {
    wchar_t drive[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableW(L"TREMBLET_SMALL_DRIVE", drive, MAX_PATH + 1);
    ASSERT_TRUE(length > 0 && length <= MAX_PATH)
        << "TREMBLET_SMALL_DRIVE: the small drive of the CTest fixture";
    const std::wstring folder = std::wstring(drive, length) + L"\\";
    if (PathExists(folder + L"NOT-A-SMALL-DRIVE")) {
        GTEST_SKIP() << "no small drive: its fixture could not mount one (it needs root)";
    }
    const std::wstring path = folder + L"qvDevLink.ini";
    const std::wstring filler = folder + L"filler.bin";
    std::string before = "; Tremblet\r\n[Main]\r\nShakeEff=effect.qve\r\n[Notes]\r\n";
    while (before.size() < 7000) {
        before += "line=" + std::to_string(before.size()) + "\r\n";
    }
    WriteBytes(path, before);
    ASSERT_EQ(ReadBytes(path), before);
    {
        // Fills the drive page by page, then gives one page back.
        HANDLE fill = CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(fill, INVALID_HANDLE_VALUE);
        const std::string page(4096, 'f');
        DWORD written = 0;
        LONGLONG size = 0;
        while (WriteFile(fill, page.data(), 4096, &written, nullptr) && written == 4096) {
            size += 4096;
            ASSERT_LT(size, 64LL << 20) << "the drive does not fill up";
        }
        ASSERT_GE(size, 4096);
        LARGE_INTEGER end{};
        end.QuadPart = size - 4096;
        SetFilePointerEx(fill, end, nullptr, FILE_BEGIN);
        SetEndOfFile(fill);
        CloseHandle(fill);
    }
    IniFile file(path);
    try {
        file.WriteString("Main", "ConfIni", L"C:\\Users\\Дмитрий\\conf.ini");
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + WideToUtf8(path));
    }
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_FALSE(PathExists(path + L".new"));
    DeleteFileW(filler.c_str());
    DeleteFileW(path.c_str());
}

// A file keeps its encoding while its values fit it. A value that the ANSI code page cannot
// hold exactly, neither as it is nor as a look-alike, turns an ANSI file (or a new one) into
// UTF-16 with every other line kept; the value is then read back whole, by this object and the
// next. The files hold no blank lines or blanks around "=", which Wine would drop.
TEST(IniFile, AValueOutsideTheCodePageTurnsTheFileIntoUtf16AndNothingElse) {
    ASSERT_EQ(GetACP(), 1252u) << "the test runs under a Western code page";
    const std::string ansi = "; Tremblet\r\n[Main]\r\nShakeEff=Eff\xE9t.qve\r\n[Other]\r\nx=1\r\n";
    const std::wstring text = L"; Tremblet\r\n[Main]\r\nShakeEff=Effét.qve\r\n[Other]\r\nx=1\r\n";
    const auto withConfIni = [](std::wstring file, std::wstring_view line) {
        return file.insert(file.find(L"[Other]"), std::wstring(line) + L"\r\n");
    };
    const std::wstring cyrillic = L"C:\\Users\\Дмитрий\\Documents\\conf.ini";
    const struct {
        const char* name;
        std::optional<std::string> before;  // none: no file yet
        std::wstring value;
        std::string after;
    } rows[] = {
        {"ASCII", ansi, L"D:\\IL-2\\conf.ini",
         "; Tremblet\r\n[Main]\r\nShakeEff=Eff\xE9t.qve\r\nConfIni=D:\\IL-2\\conf.ini\r\n"
         "[Other]\r\nx=1\r\n"},
        {"code page", ansi, L"D:\\Café\\conf.ini",
         "; Tremblet\r\n[Main]\r\nShakeEff=Eff\xE9t.qve\r\nConfIni=D:\\Caf\xE9\\conf.ini\r\n"
         "[Other]\r\nx=1\r\n"},
        {"Cyrillic", ansi, cyrillic, Utf16File(withConfIni(text, L"ConfIni=" + cyrillic))},
        {"look-alike", ansi, L"D:\\Ābols\\conf.ini",
         Utf16File(withConfIni(text, L"ConfIni=D:\\Ābols\\conf.ini"))},
        {"new file", std::nullopt, cyrillic, Utf16File(L"[Main]\r\nConfIni=" + cyrillic + L"\r\n")},
        {"UTF-16 file", Utf16File(text), L"D:\\IL-2\\conf.ini",
         Utf16File(withConfIni(text, L"ConfIni=D:\\IL-2\\conf.ini"))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TempFolder folder;
        const std::wstring path = folder / L"qvDevLink.ini";
        if (row.before) {
            WriteBytes(path, *row.before);
        }
        {
            IniFile file(path);
            file.WriteString("Main", "ConfIni", row.value);
            EXPECT_EQ(file.ReadString("Main", "ConfIni"), row.value);
        }
        EXPECT_EQ(ReadBytes(path), row.after);
        EXPECT_EQ(IniFile(path).ReadString("Main", "ConfIni"), row.value);
        if (row.before) {
            EXPECT_EQ(IniFile(path).ReadString("Main", "ShakeEff"), L"Effét.qve");
        }
    }
}

}  // namespace
}  // namespace tremblet

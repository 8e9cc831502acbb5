// The file version as the title shows it, read from files with different version blocks.
#include "platform/VersionInfo.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tremblet {
namespace {

std::wstring g_folder;   // where the fixture DLLs are, as a Windows path
std::wstring g_program;  // qvDevLink.exe

TEST(ReadFileVersion, TakesFileVersionOfTheFirstTranslation) {
    struct Row {
        const wchar_t* file;
        const wchar_t* expected;
    } const rows[] = {
        {L"version_english_single.dll", L"7"},  // 040904B0, a value of one character
        {L"version_russian_empty.dll", L""},    // an empty value leaves the title alone
        {L"version_no_translation.dll", L""},
        {L"version_none.dll", L""},  // no version information at all
        {L"missing.dll", L""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ReadFileVersion(g_folder + L"\\" + row.file), row.expected)
            << ::testing::PrintToString(std::wstring(row.file));
    }
    EXPECT_EQ(ReadFileVersion(g_program), L"1.0.0.0");
}

}  // namespace
}  // namespace tremblet

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        return 2;
    }
    // Build paths are ASCII.
    auto windowsPath = [](const std::string& path) {
        std::wstring wide(path.begin(), path.end());
        for (wchar_t& c : wide) {
            if (c == L'/') {
                c = L'\\';
            }
        }
        return L"Z:" + wide;
    };
    tremblet::g_folder = windowsPath(argv[1]);
    tremblet::g_program = windowsPath(argv[2]);
    return RUN_ALL_TESTS();
}

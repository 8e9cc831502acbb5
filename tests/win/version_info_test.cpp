// The file version as the title shows it, read from files with different version blocks.
#include "platform/VersionInfo.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tremblet {
namespace {

AnsiString g_folder;   // where the fixture DLLs are, as a Windows path
AnsiString g_program;  // qvDevLink.exe

TEST(ReadFileVersion, TakesFileVersionOfTheFirstTranslation) {
    struct Row {
        const char* file;
        const char* expected;
    } const rows[] = {
        {"version_english_single.dll", "7"},  // 040904B0, a value of one character
        {"version_russian_empty.dll", ""},    // an empty value leaves the title alone
        {"version_no_translation.dll", ""},
        {"version_none.dll", ""},  // no version information at all
        {"missing.dll", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ReadFileVersion(g_folder + "\\" + row.file), row.expected) << row.file;
    }
    EXPECT_EQ(ReadFileVersion(g_program), "1.0.0.0");
}

}  // namespace
}  // namespace tremblet

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        return 2;
    }
    auto windowsPath = [](tremblet::AnsiString path) {
        for (char& c : path) {
            if (c == '/') {
                c = '\\';
            }
        }
        return "Z:" + path;
    };
    tremblet::g_folder = windowsPath(argv[1]);
    tremblet::g_program = windowsPath(argv[2]);
    return RUN_ALL_TESTS();
}

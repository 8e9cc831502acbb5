// Real files for the settings tests: a private temporary folder, whole-file reads and
// writes, and the files that the test fixture has locked against writing. Paths are ANSI
// text, as the profile functions take them; a file's contents are bytes in a std::string.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/Text.h"

namespace tremblet::testing {

// A new, empty folder under the system's temporary folder, removed with all it holds.
class TempFolder {
public:
    TempFolder() {
        char temp[MAX_PATH + 1];
        GetTempPathA(sizeof temp, temp);
        for (int n = 0;; ++n) {
            path_ = AnsiString(temp) + "tremblet-settings-" +
                    AsciiToAnsi(std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n));
            if (CreateDirectoryA(path_.c_str(), nullptr)) {
                break;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS) {
                ADD_FAILURE() << "cannot make a folder in " << temp;
                break;
            }
        }
        path_ += '\\';
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(AnsiToWide(path_), ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path, ending in "\".
    const AnsiString& Path() const { return path_; }
    // A path inside the folder.
    AnsiString operator/(AnsiStringView name) const { return path_ + AnsiString(name); }

private:
    AnsiString path_;
};

// Makes another folder current for as long as it lives.
class CurrentFolder {
public:
    explicit CurrentFolder(const AnsiString& folder) {
        char old[MAX_PATH + 1];
        old_.assign(old, GetCurrentDirectoryA(sizeof old, old));
        EXPECT_TRUE(SetCurrentDirectoryA(folder.c_str())) << folder;
    }
    ~CurrentFolder() { SetCurrentDirectoryA(old_.c_str()); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    AnsiString old_;
};

inline AnsiString CurrentFolderPath() {
    char folder[MAX_PATH + 1];
    return AnsiString(folder, GetCurrentDirectoryA(sizeof folder, folder));
}

inline bool PathExists(const AnsiString& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void WriteBytes(const AnsiString& path, const std::string& bytes) {
    std::ofstream file(std::filesystem::path(AnsiToWide(path)), std::ios::binary);
    file << bytes;
    EXPECT_TRUE(file.good()) << path;
}

inline std::string ReadBytes(const AnsiString& path) {
    std::ifstream file(std::filesystem::path(AnsiToWide(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The time of the last write, in the system's 100 ns units; 0 for a missing file.
inline ULONGLONG LastWriteTime(const AnsiString& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

// The folder in which the fixture has made "settings.ini" and "conf.ini" impossible to
// write to, ending in "\". CTest sets the variable; empty when run by hand without it.
inline AnsiString LockedFolder() {
    const char* folder = std::getenv("TREMBLET_LOCKED_DIR");
    return folder ? AnsiString(folder) + "\\" : AnsiString();
}

}  // namespace tremblet::testing

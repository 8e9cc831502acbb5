// Real files for the settings tests: a private temporary folder, whole-file reads and
// writes, and the files that the test fixture has locked against writing.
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
            path_ = std::string(temp) + "tremblet-settings-" +
                    std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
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
    const std::string& Path() const { return path_; }
    // A path inside the folder.
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// Makes another folder current for as long as it lives.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder) {
        char old[MAX_PATH + 1];
        old_.assign(old, GetCurrentDirectoryA(sizeof old, old));
        EXPECT_TRUE(SetCurrentDirectoryA(folder.c_str())) << folder;
    }
    ~CurrentFolder() { SetCurrentDirectoryA(old_.c_str()); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::string old_;
};

inline std::string CurrentFolderPath() {
    char folder[MAX_PATH + 1];
    return std::string(folder, GetCurrentDirectoryA(sizeof folder, folder));
}

inline bool PathExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(std::filesystem::path(AnsiToWide(path)), std::ios::binary);
    file << bytes;
    EXPECT_TRUE(file.good()) << path;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream file(std::filesystem::path(AnsiToWide(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The time of the last write, in the system's 100 ns units; 0 for a missing file.
inline ULONGLONG LastWriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

// The folder in which the fixture has made "settings.ini" and "conf.ini" impossible to
// write to, ending in "\". CTest sets the variable; empty when run by hand without it.
inline std::string LockedFolder() {
    const char* folder = std::getenv("TREMBLET_LOCKED_DIR");
    return folder ? std::string(folder) + "\\" : std::string();
}

}  // namespace tremblet::testing

// Real files for the settings tests: a private temporary folder, whole-file reads and
// writes, and the files that the test fixture has locked against writing. Paths are whole
// UTF-16 texts, as the program holds them; a file's contents are bytes in a std::string.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/Text.h"

namespace tremblet::testing {

// A new, empty folder under the system's temporary folder, removed with all it holds. A name
// given is put at the end of the folder's own, as a user may name a folder.
class TempFolder {
public:
    explicit TempFolder(std::wstring_view name = L"") {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        for (int n = 0;; ++n) {
            path_ = std::wstring(temp) + L"tremblet-settings-" +
                    std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(n) +
                    std::wstring(name);
            if (CreateDirectoryW(path_.c_str(), nullptr)) {
                break;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS) {
                ADD_FAILURE() << "cannot make a folder in " << WideToUtf8(temp);
                break;
            }
        }
        path_ += L'\\';
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path, ending in "\".
    const std::wstring& Path() const { return path_; }
    // A path inside the folder.
    std::wstring operator/(std::wstring_view name) const { return path_ + std::wstring(name); }

private:
    std::wstring path_;
};

// Makes another folder current for as long as it lives.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::wstring& folder) {
        wchar_t old[MAX_PATH + 1];
        old_.assign(old, GetCurrentDirectoryW(MAX_PATH + 1, old));
        EXPECT_TRUE(SetCurrentDirectoryW(folder.c_str())) << WideToUtf8(folder);
    }
    ~CurrentFolder() { SetCurrentDirectoryW(old_.c_str()); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::wstring old_;
};

inline std::wstring CurrentFolderPath() {
    wchar_t folder[MAX_PATH + 1];
    return std::wstring(folder, GetCurrentDirectoryW(MAX_PATH + 1, folder));
}

inline bool PathExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void WriteBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream file(std::filesystem::path(path), std::ios::binary);
    file << bytes;
    EXPECT_TRUE(file.good()) << WideToUtf8(path);
}

inline std::string ReadBytes(const std::wstring& path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The bytes of a text in UTF-16 LE with its byte order mark, as Notepad saves "Unicode".
inline std::string Utf16File(std::wstring_view text) {
    std::string bytes = "\xFF\xFE";
    for (const wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// The time of the last write, in the system's 100 ns units; 0 for a missing file.
inline ULONGLONG LastWriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

// The folder in which the fixture has made "settings.ini" and "conf.ini" impossible to
// write to, ending in "\". CTest sets the variable; empty when run by hand without it.
inline std::wstring LockedFolder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetEnvironmentVariableW(L"TREMBLET_LOCKED_DIR", folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    return std::wstring(folder, length) + L"\\";
}

}  // namespace tremblet::testing

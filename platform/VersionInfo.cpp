#include "platform/VersionInfo.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <vector>

namespace tremblet {

std::wstring ReadFileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        return {};
    }
    std::vector<char> block(size, '\0');
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        return {};
    }

    void* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translations, &length) ||
        length < sizeof(DWORD)) {
        return {};
    }
    // Each entry is a 16-bit language followed by a 16-bit code page; the lookup key puts
    // the language first. The key begins at the root, "\", as the documentation writes it.
    WORD entry[2];
    std::memcpy(entry, translations, sizeof entry);
    wchar_t key[64];
    std::swprintf(key, sizeof key / sizeof key[0], L"\\StringFileInfo\\%04X%04X\\FileVersion",
                  entry[0], entry[1]);

    void* value = nullptr;
    length = 0;
    VerQueryValueW(block.data(), key, &value, &length);
    // The length, in characters, counts the terminating zero: 1 means an empty value.
    if (value == nullptr || length <= 1) {
        return {};
    }
    return std::wstring(static_cast<const wchar_t*>(value));
}

}  // namespace tremblet

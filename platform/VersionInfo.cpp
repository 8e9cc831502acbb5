#include "platform/VersionInfo.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace tremblet {

AnsiString ReadFileVersion(const AnsiString& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) {
        return {};
    }
    std::vector<char> block(size, '\0');
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) {
        return {};
    }

    void* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &translations, &length) ||
        length < sizeof(DWORD)) {
        return {};
    }
    // Each entry is a 16-bit language followed by a 16-bit code page; the lookup key puts
    // the language first.
    WORD entry[2];
    std::memcpy(entry, translations, sizeof entry);
    char key[64];
    std::snprintf(key, sizeof key, "StringFileInfo\\%04X%04X\\FileVersion", entry[0], entry[1]);

    void* value = nullptr;
    length = 0;
    VerQueryValueA(block.data(), key, &value, &length);
    // The length counts the terminating zero: 1 means an empty value.
    if (value == nullptr || length <= 1) {
        return {};
    }
    return AnsiString(static_cast<const char*>(value));
}

}  // namespace tremblet

#include "app/UnknownSettings.h"

#include <windows.h>

#include <algorithm>

#include "app/SettingKeys.h"
#include "platform/Text.h"

namespace tremblet {
namespace {

// The key names of a section, in the file's order, as the profile functions list them.
std::vector<std::wstring> SectionKeys(const wchar_t* section, const std::wstring& path) {
    std::wstring buffer(4096, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length =
            GetPrivateProfileStringW(section, nullptr, L"", buffer.data(), size, path.c_str());
        // A list cut short comes back as size - 2 characters: ask again with room for it.
        if (length + 2 < size) {
            buffer.resize(length);
            break;
        }
        buffer.assign(buffer.size() * 2, L'\0');
    }
    std::vector<std::wstring> keys;
    for (size_t start = 0; start < buffer.size();) {
        const size_t end = std::min(buffer.find(L'\0', start), buffer.size());
        if (end > start) {
            keys.emplace_back(buffer, start, end - start);
        }
        start = end + 1;
    }
    return keys;
}

}  // namespace

std::vector<std::string> UnknownSettingLines(const IniFile& programSettings) {
    std::vector<std::string> lines;
    std::vector<std::wstring> named;  // each unknown key once, whatever its case
    for (const std::wstring& key : SectionKeys(L"Main", programSettings.ReadPath())) {
        if (IsMainKey(key)) {
            continue;
        }
        if (std::any_of(named.begin(), named.end(),
                        [&](const std::wstring& seen) { return SameKeyName(seen, key); })) {
            continue;
        }
        named.push_back(key);
        lines.push_back(UnknownKeyLine(WideToUtf8(key), NearMainKey(key)));
    }
    return lines;
}

}  // namespace tremblet

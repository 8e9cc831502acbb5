#include "platform/Text.h"

#include <windows.h>

namespace tremblet {
namespace {

std::wstring ToWide(UINT codePage, const char* text, size_t size) {
    if (size == 0) {
        return {};
    }
    const int bytes = static_cast<int>(size);
    const int length = MultiByteToWideChar(codePage, 0, text, bytes, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text, bytes, wide.data(), length);
    return wide;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) {
    return ToWide(CP_UTF8, utf8.data(), utf8.size());
}

std::string WideToUtf8(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::wstring AnsiToWide(AnsiStringView ansi) {
    return ToWide(CP_ACP, ansi.data(), ansi.size());
}

std::string AnsiToUtf8(AnsiStringView ansi) {
    return WideToUtf8(AnsiToWide(ansi));
}

}  // namespace tremblet

#include "platform/Text.h"

#include <windows.h>

#include "app/SettingsEncoding.h"

namespace tremblet {
namespace {

std::string FromWide(UINT codePage, DWORD flags, std::wstring_view wide, BOOL* usedDefault) {
    // The system call fails on a zero length, so empty text returns here.
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    // The explicit length means no terminating NUL is counted: L"é" gives 2 in UTF-8.
    const int length =
        WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, usedDefault);
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), size, text.data(), length, nullptr,
                        usedDefault);
    return text;
}

std::wstring ToWide(UINT codePage, std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int bytes = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), bytes, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), bytes, wide.data(), length);
    return wide;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) {
    return ToWide(CP_UTF8, utf8);
}

std::wstring AnsiToWide(std::string_view ansi) {
    return ToWide(CP_ACP, ansi);
}

std::wstring MarkedUtf8ToWide(std::string_view text) {
    std::wstring wide;
    for (const TextPiece& piece : LinesByEncoding(text)) {
        wide += piece.utf8 ? Utf8ToWide(piece.bytes) : AnsiToWide(piece.bytes);
    }
    return wide;
}

std::string WideToUtf8(std::wstring_view wide) {
    // CP_UTF8 takes no default character.
    return FromWide(CP_UTF8, 0, wide, nullptr);
}

std::string WideToAnsi(std::wstring_view wide) {
    return FromWide(CP_ACP, 0, wide, nullptr);
}

bool FitsAnsiCodePage(std::wstring_view wide) {
    BOOL usedDefault = FALSE;
    // Only the flag matters; the converted text is dropped. Without WC_NO_BEST_FIT_CHARS a
    // look-alike would pass unnoticed. Empty text leaves it FALSE, so it fits.
    FromWide(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, &usedDefault);
    return !usedDefault;
}

}  // namespace tremblet

/*
 * Backs the OLE string type with a system allocation that either succeeds or throws, and turns COM
 * result codes into text, with the hexadecimal form as the fallback.
 */
#include "platform/ComLibrary.h"

#include <cstdio>
#include <new>

#include "platform/Text.h"

namespace tremblet {

Bstr::Bstr(std::wstring_view text)
    : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    if (!text_) {
        throw std::bad_alloc();
    }
}

std::string HresultHex(HRESULT code) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%.8lX",
                  static_cast<unsigned long>(static_cast<DWORD>(code)));
    return digits;
}

std::string OleErrorText(HRESULT code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // A failed lookup leaves the buffer null and the length 0, so the message comes out empty and
    // the hexadecimal form is returned; LocalFree accepts the null.
    std::wstring message(buffer ? buffer : L"", length);
    LocalFree(buffer);

    const size_t kept = message.find_last_not_of(L" \r\n.");
    message.erase(kept == std::wstring::npos ? 0 : kept + 1);
    return message.empty() ? "OLE error " + HresultHex(code) : WideToUtf8(message);
}

}  // namespace tremblet

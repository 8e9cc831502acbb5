/*
 * Appends lines of UTF-8 text to a file, or does nothing when there is no file to write to.
 */
#include "Trace.h"

#include "tools/common/Microseconds.h"

namespace virtual_cape {

Trace::Trace(const std::wstring& path, bool timestamps) : timestamps_(timestamps) {
    // No path and a failed open both leave the invalid handle, which turns Line into a no-op.
    if (!path.empty()) {
        // Append access alone makes each write land at the current end, whoever wrote last.
        file_ = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
}

Trace::~Trace() {
    if (Active()) {
        CloseHandle(file_);
    }
}

void Trace::Line(std::string_view text) {
    if (!Active()) {
        return;
    }
    std::string line;
    if (timestamps_) {
        line = std::to_string(tremblet::Microseconds()) + ' ';
    }
    line.append(text);
    line += '\n';
    // One write per line: appends from several objects or processes never interleave.
    DWORD written = 0;
    WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string ToUtf8(std::wstring_view text) {
    // The conversion treats a length of 0 as an error.
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // Measures first; the explicit size keeps a NUL out of the result.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace virtual_cape

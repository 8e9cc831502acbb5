// The trace file: one line per call, appended and written through at once, so that another
// process can follow it while the program runs.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace virtual_cape {

class Trace {
public:
    Trace(const std::wstring& path, bool timestamps);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    bool Active() const { return file_ != INVALID_HANDLE_VALUE; }
    void Line(std::string_view text);

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool timestamps_;
};

std::string ToUtf8(std::wstring_view text);

}  // namespace virtual_cape

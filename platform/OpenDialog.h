// The system's file-open dialog, set up to find the simulator's "conf.ini": one filter entry
// "conf.ini", no title or start folder of its own, the read-only box hidden, resizable.
// A typed name need not exist: the caller checks what it gets. The path comes whole, in
// UTF-16, whatever the ANSI code page.
#pragma once

#include <windows.h>

#include <string>

namespace tremblet {

class OpenDialog {
public:
    // Shows the dialog modally over owner (which may be null). True when the user confirmed;
    // FileName() is then the chosen file's full path. A cancel leaves FileName() as it was.
    // The process's current folder is the same afterwards, whatever the user browsed to.
    bool Execute(HWND owner);

    // Also the name the dialog starts with.
    const std::wstring& FileName() const { return fileName_; }

private:
    std::wstring fileName_;
};

}  // namespace tremblet

// The system's file-open dialog, by default set up to find the simulator's "conf.ini": one
// filter entry "conf.ini", no title or start folder of its own, the read-only box hidden,
// resizable. A typed name need not exist: the caller checks what it gets. The path comes
// whole, in UTF-16, whatever the ANSI code page.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace tremblet {

class OpenDialog {
public:
    // A filter entry: the label the dialog shows and the patterns it lists ("*.qve").
    struct Filter {
        std::wstring label;
        std::wstring patterns;
    };

    OpenDialog() = default;
    // The entries given, the first one chosen at the start.
    explicit OpenDialog(std::vector<Filter> filters) : filters_(std::move(filters)) {}

    // Shows the dialog modally over owner (which may be null). True when the user confirmed;
    // FileName() is then the chosen file's full path. A cancel leaves FileName() as it was.
    // The process's current folder is the same afterwards, whatever the user browsed to.
    bool Execute(HWND owner);

    // Also the name the dialog starts with.
    const std::wstring& FileName() const { return fileName_; }
    void SetFileName(std::wstring fileName) { fileName_ = std::move(fileName); }
    // The folder the dialog starts in; empty: the system's choice.
    void SetInitialFolder(std::wstring folder) { initialFolder_ = std::move(folder); }

private:
    std::vector<Filter> filters_{{L"conf.ini", L"conf.ini"}};
    std::wstring fileName_;
    std::wstring initialFolder_;
};

}  // namespace tremblet

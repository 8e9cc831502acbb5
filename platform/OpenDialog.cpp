#include "platform/OpenDialog.h"

#include <commdlg.h>

#include <string>
#include <vector>

namespace tremblet {
namespace {

// Room for a long path; a longer choice fails like a cancel.
constexpr DWORD kFileNameCapacity = 4096;

// The dialog moves the process's current folder to where the user picked the file. Paths
// that the program already holds may be relative to the old one, so it is put back.
class CurrentFolderKeeper {
public:
    CurrentFolderKeeper() {
        const DWORD size = GetCurrentDirectoryW(0, nullptr);
        folder_.resize(size);
        folder_.resize(GetCurrentDirectoryW(size, folder_.data()));
    }
    ~CurrentFolderKeeper() {
        if (!folder_.empty()) {
            SetCurrentDirectoryW(folder_.c_str());
        }
    }
    CurrentFolderKeeper(const CurrentFolderKeeper&) = delete;
    CurrentFolderKeeper& operator=(const CurrentFolderKeeper&) = delete;

private:
    std::wstring folder_;
};

// Label and patterns, each ending in a NUL, and a NUL after the last pair.
std::wstring FilterText(const std::vector<OpenDialog::Filter>& filters) {
    std::wstring text;
    for (const OpenDialog::Filter& filter : filters) {
        text += filter.label + L'\0' + filter.patterns + L'\0';
    }
    return text + L'\0';
}

}  // namespace

bool OpenDialog::Execute(HWND owner) {
    std::vector<wchar_t> file(kFileNameCapacity, L'\0');
    fileName_.copy(file.data(), file.size() - 1);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    const std::wstring filter = FilterText(filters_);
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = kFileNameCapacity;
    dialog.lpstrInitialDir = initialFolder_.empty() ? nullptr : initialFolder_.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    const CurrentFolderKeeper keeper;
    if (!GetOpenFileNameW(&dialog)) {
        return false;
    }
    fileName_ = file.data();
    return true;
}

}  // namespace tremblet

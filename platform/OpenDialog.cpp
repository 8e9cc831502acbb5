#include "platform/OpenDialog.h"

#include <commdlg.h>

#include <string>
#include <vector>

namespace tremblet {
namespace {

// Label and pattern, each ending in a NUL, and a NUL after the last pair.
constexpr wchar_t kFilter[] = L"conf.ini\0conf.ini\0";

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

}  // namespace

bool OpenDialog::Execute(HWND owner) {
    std::vector<wchar_t> file(kFileNameCapacity, L'\0');
    fileName_.copy(file.data(), file.size() - 1);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = kFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = kFileNameCapacity;
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    const CurrentFolderKeeper keeper;
    if (!GetOpenFileNameW(&dialog)) {
        return false;
    }
    fileName_ = file.data();
    return true;
}

}  // namespace tremblet

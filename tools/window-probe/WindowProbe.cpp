// window-probe: prints what qvDevLink.exe's window shows (title, status and level lines, log
// box) and where on the screen it and the virtual cape's window are, and with --close asks it
// to close as a user would. For demos and scripts.
#include <windows.h>

#include <cstdio>
#include <string>

#include "ui/ControlIds.h"

namespace {

std::string Utf8Text(HWND hwnd) {
    wchar_t text[4096] = {};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, &ignored);
    char utf8[4 * 4096] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    return utf8;
}

// "NAME at: LEFT TOP WIDTH HEIGHT", in screen pixels, for cropping a screenshot.
void PrintPlace(const char* name, HWND hwnd) {
    RECT r{};
    if (hwnd && IsWindowVisible(hwnd) && GetWindowRect(hwnd, &r)) {
        std::printf("%s at: %ld %ld %ld %ld\n", name, r.left, r.top, r.right - r.left,
                    r.bottom - r.top);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool close = argc > 1 && std::string(argv[1]) == "--close";
    HWND window = FindWindowW(tremblet::kMainWindowClass, nullptr);
    if (!window) {
        std::fprintf(stderr, "window-probe: no qvDevLink window\n");
        return 1;
    }
    std::printf("Title: %s\n", Utf8Text(window).c_str());
    std::printf("Label10: %s\n", Utf8Text(GetDlgItem(window, tremblet::kIdLabel10)).c_str());
    std::printf("Label7: %s\n", Utf8Text(GetDlgItem(window, tremblet::kIdLabel7)).c_str());
    std::string log = Utf8Text(GetDlgItem(window, tremblet::kIdMemo1));
    for (size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos;) {
        log.replace(at, 2, " | ");
    }
    std::printf("Memo1: %s\n", log.c_str());
    PrintPlace("Window", window);
    PrintPlace("Virtual cape", FindWindowW(nullptr, L"Virtual cape"));
    if (close) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return 0;
}

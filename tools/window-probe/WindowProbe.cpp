// window-probe: prints what qvDevLink.exe's window shows (title, status and level lines,
// effect labels, log box) and what the virtual cape's window says, where on the screen the two
// are, and with --close asks the program to close as a user would. With --firing SECONDS it
// first waits up to SECONDS for weapon 0's label to show, and exits with 3 if it does not:
// a burst of fire lasts half a second, less than this program takes to start, so it is
// started before one and ends the moment it begins. --gear-moving SECONDS waits for the gear's
// label in the same way. --settings opens the settings dialog from the window menu and says
// where it is, for its screenshot. For demos and scripts.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/virtual-cape/StateWindow.h"
#include "ui/ControlIds.h"

namespace {

// Lines joined with " | ", to keep one line per control.
std::string OneLine(std::string text) {
    for (const char* end : {"\r\n", "\n"}) {
        for (size_t at = 0; (at = text.find(end, at)) != std::string::npos;) {
            text.replace(at, std::string(end).size(), " | ");
        }
    }
    return text;
}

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
    const std::string option = argc > 1 ? argv[1] : "";
    const bool close = option == "--close";
    HWND window = FindWindowW(tremblet::kMainWindowClass, nullptr);
    if (!window) {
        std::fprintf(stderr, "window-probe: no qvDevLink window\n");
        return 1;
    }
    bool firing = true;
    if ((option == "--firing" || option == "--gear-moving") && argc > 2) {
        const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(std::atof(argv[2]) * 1000);
        const HWND label =
            GetDlgItem(window, option == "--firing" ? tremblet::kIdLbWeapon0 : tremblet::kIdLbGear);
        while (!(firing = IsWindowVisible(label)) && GetTickCount64() < end) {
            Sleep(5);
        }
    }
    std::printf("Title: %s\n", Utf8Text(window).c_str());
    std::printf("Label10: %s\n", Utf8Text(GetDlgItem(window, tremblet::kIdLabel10)).c_str());
    std::printf("Label7: %s\n", Utf8Text(GetDlgItem(window, tremblet::kIdLabel7)).c_str());
    // A weapon's label shows only while its trigger is held, the engine's and the gear's while
    // their effects play.
    for (const int id : {tremblet::kIdLbWeapon0, tremblet::kIdLbWeapon1, tremblet::kIdLbEngine,
                         tremblet::kIdLbGear}) {
        const HWND label = GetDlgItem(window, id);
        std::printf("%s: %s\n", Utf8Text(label).c_str(),
                    IsWindowVisible(label) ? "shown" : "hidden");
    }
    std::printf("Memo1: %s\n", OneLine(Utf8Text(GetDlgItem(window, tremblet::kIdMemo1))).c_str());
    const HWND cape = FindWindowW(nullptr, L"Virtual cape");
    if (cape) {
        // Its drawn view's text is what it shows, line by line.
        const HWND view = GetDlgItem(cape, virtual_cape::kStateTextId);
        std::printf("Virtual cape says: %s\n", OneLine(Utf8Text(view)).c_str());
    }
    PrintPlace("Window", window);
    PrintPlace("Virtual cape", cape);
    if (option == "--settings") {
        PostMessageW(window, WM_SYSCOMMAND, tremblet::kIdSettingsCommand, 0);
        HWND settings = nullptr;
        for (int i = 0; i < 500 && !(settings = FindWindowW(L"#32770", L"Tremblet settings"));
             ++i) {
            Sleep(10);
        }
        Sleep(300);  // painted
        PrintPlace("Settings", settings);
    }
    if (close) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return firing ? 0 : 3;
}

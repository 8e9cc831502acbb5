#include "ui/RunningProgram.h"

#include "ui/ControlIds.h"

namespace tremblet {

UINT BringToFrontMessage() {
    // A registered message: the same number in every process that asks for the name.
    static const UINT message = RegisterWindowMessageW(L"Tremblet.BringToFront");
    return message;
}

bool AskRunningProgramToFront() {
    // The running program makes its window right after it starts.
    constexpr int kTries = 50;
    constexpr DWORD kTryEveryMs = 100;
    for (int i = 0; i < kTries; ++i) {
        if (HWND window = FindWindowW(kMainWindowClass, nullptr)) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            // This start came from the user, so it may pass the foreground on: the running
            // program takes it itself, which is the only way it can restore itself too.
            AllowSetForegroundWindow(process);
            return PostMessageW(window, BringToFrontMessage(), 0, 0) != FALSE;
        }
        Sleep(kTryEveryMs);
    }
    return false;
}

void BringWindowToFront(HWND window) {
    if (IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
    }
    SetForegroundWindow(GetLastActivePopup(window));
}

}  // namespace tremblet

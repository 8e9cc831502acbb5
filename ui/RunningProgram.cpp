#include "ui/RunningProgram.h"

#include "ui/ControlIds.h"

namespace tremblet {
namespace {

// The running program makes its window right after it starts; one that is closing lets the
// cape go first, which a slow SDK may take seconds over.
constexpr DWORD kWaitAtMostMs = 10000;
constexpr DWORD kLookEveryMs = 100;
// A running program answers within a tick; one that is closing, once its cape is closed.
constexpr UINT kAnswerWithinMs = 3000;

// The visible, enabled top-level window of this thread other than the main window: a box or
// the file chooser, owned or not.
BOOL CALLBACK FindOpenBox(HWND window, LPARAM found) {
    auto* box = reinterpret_cast<HWND*>(found);
    if (window != box[0] && IsWindowVisible(window) && IsWindowEnabled(window)) {
        box[1] = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

UINT BringToFrontMessage() {
    // A registered message: the same number in every process that asks for the name.
    static const UINT message = RegisterWindowMessageW(L"Tremblet.BringToFront");
    return message;
}

LaterStart AskRunningProgramToFront(bool canWait, const std::function<bool(DWORD)>& waitForEnd) {
    const DWORD started = GetTickCount();
    while (GetTickCount() - started < kWaitAtMostMs) {
        if (HWND window = FindWindowW(kMainWindowClass, nullptr)) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            // This start came from the user, so it may pass the foreground on: the running
            // program takes it itself, which is the only way it can restore itself too.
            AllowSetForegroundWindow(process);
            DWORD_PTR answer = 0;
            SetLastError(ERROR_SUCCESS);  // not every failure sets it
            if (SendMessageTimeoutW(window, BringToFrontMessage(), 0, 0, SMTO_ABORTIFHUNG,
                                    kAnswerWithinMs, &answer)) {
                if (answer != kClosingAnswer) {
                    return LaterStart::kBroughtToFront;
                }
            } else if (GetLastError() == ERROR_ACCESS_DENIED && !canWait) {
                // Refused (UIPI) by a program whose claim this start may not even open: one
                // started elevated, which waiting would not change. Any other program that
                // does not answer may be busy closing: it is waited for.
                return LaterStart::kUnreachable;
            }
        }
        if (waitForEnd(kLookEveryMs)) {
            return LaterStart::kRun;
        }
    }
    return LaterStart::kUnreachable;
}

void AllowBringToFrontMessage(HWND window) {
    // Windows 7 and later; Vista has only the process-wide filter, XP no UIPI at all.
    using FilterFunction = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    constexpr DWORD kMessageFilterAllow = 1;  // MSGFLT_ALLOW
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto filter = user32 ? reinterpret_cast<FilterFunction>(reinterpret_cast<void*>(
                                     GetProcAddress(user32, "ChangeWindowMessageFilterEx")))
                               : nullptr;
    if (filter) {
        filter(window, BringToFrontMessage(), kMessageFilterAllow, nullptr);
    }
}

void BringWindowToFront(HWND window) {
    if (IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
    }
    HWND target = GetLastActivePopup(window);
    // A box of start-up has no owner, and the main window is not shown yet: the box is
    // found among the thread's windows.
    if (!IsWindowVisible(target) || !IsWindowEnabled(target)) {
        HWND found[2] = {window, nullptr};
        EnumThreadWindows(GetWindowThreadProcessId(window, nullptr), &FindOpenBox,
                          reinterpret_cast<LPARAM>(found));
        if (found[1]) {
            target = found[1];
        }
    }
    SetForegroundWindow(target);
}

}  // namespace tremblet

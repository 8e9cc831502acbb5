// The program block: settings module, COM library, the main window and its message loop,
// then everything torn down in reverse. The exit code is 0 on every path.
#include <windows.h>

#include "app/mrzUtils.h"
#include "platform/ComLibrary.h"
#include "platform/TimerResolution.h"
#include "platform/WinUtil.h"
#include "ui/qvDevLinkMain.h"

namespace {

// Handles messages until WM_QUIT, and ends the window's wait for an answer on time: while a
// wait is open the loop sleeps no longer than the time left to its end. Without one it takes
// one message at a time with GetMessage, the cheapest call under Wine, where each is a round
// trip to its server.
void RunMessageLoop(tremblet::TfmQvDevLinkMain& window) {
    MSG message;
    for (;;) {
        const DWORD timeout = window.MillisecondsToWaitEnd();
        if (timeout == INFINITE) {
            if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
                return;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
            continue;
        }
        if (MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE) !=
            WAIT_TIMEOUT) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    return;
                }
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        window.EndWaitIfDue();
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    const tremblet::ProgramSettingsModule settingsModule;
    const tremblet::ComLibrary comLibrary;
    const tremblet::TimerResolution timerResolution;  // a 20 Hz poll on every Windows
    {
        tremblet::TfmQvDevLinkMain fmQvDevLinkMain(tremblet::ExecutablePath());
        // Shows the error itself when start-up fails; the window then opens and stays idle.
        fmQvDevLinkMain.FormCreate();
        ShowWindow(fmQvDevLinkMain.Handle(), showCommand);
        UpdateWindow(fmQvDevLinkMain.Handle());
        RunMessageLoop(fmQvDevLinkMain);
        // The application is ending: a box shown while the window is torn down ("Failed
        // qvClose") closes again at once instead of holding up the exit.
        PostQuitMessage(0);
    }
    return 0;
}

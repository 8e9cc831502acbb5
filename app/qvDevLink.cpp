// The program block: the claim to be the one program running, settings module, COM library,
// the main window and its message loop, then everything torn down in reverse. The exit code
// is 0 on every path.
#include <windows.h>

#include "app/ProgramInstance.h"
#include "app/mrzUtils.h"
#include "platform/ComLibrary.h"
#include "platform/Dialogs.h"
#include "platform/TimerResolution.h"
#include "platform/WinUtil.h"
#include "ui/ControlIds.h"
#include "ui/qvDevLinkMain.h"

namespace {

// Handles messages until WM_QUIT or the window's destruction (a modal loop running when the
// window went may have taken the quit), and the socket's datagrams as they come, in one wait: the
// loop sleeps until a message, a datagram or the end of the window's wait for an answer,
// whichever is first. Each pass takes a bounded bite of datagrams and of messages, and the
// wait's end is looked at after every message, so that no stream of either can hold up the
// timers, the end of a wait or the close.
void RunMessageLoop(tremblet::TfmQvDevLinkMain& window) {
    constexpr int kMessagesPerPass = 64;
    tremblet::ExchangeWaiter& exchange = window.Exchange();
    MSG message;
    while (!window.Destroyed()) {
        HANDLE arrival = exchange.ArrivalEvent();
        const DWORD handles = arrival ? 1 : 0;
        const DWORD woke = MsgWaitForMultipleObjectsEx(
            handles, &arrival, exchange.MillisecondsToWaitEnd(), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (handles == 1 && woke == WAIT_OBJECT_0) {
            exchange.TakeArrivals();
        }
        for (int n = 0; n < kMessagesPerPass && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
             ++n) {
            if (message.message == WM_QUIT) {
                return;
            }
            // Whatever loop dispatches a message of ours, if not this one, is a modal one.
            exchange.BeginLoopDispatch(message);
            // The settings dialog's keys: Tab, Enter, Esc and the access keys.
            HWND dialog = window.SettingsDialogHandle();
            if (!dialog || !IsDialogMessageW(dialog, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            exchange.EndLoopDispatch();
            if (window.Destroyed()) {
                return;
            }
            exchange.EndWaitIfDue();
        }
        exchange.EndWaitIfDue();
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    // Two programs would drive one cape each with its own levels: a second start brings the
    // first one's window to the front and ends before it opens anything. One started while
    // the first is closing runs once that has ended.
    tremblet::ProgramInstance instance;
    if (!instance.IsFirst()) {
        switch (instance.AskFirstToFront(tremblet::kMainWindowClass)) {
            case tremblet::LaterStart::kBroughtToFront:
                return 0;
            case tremblet::LaterStart::kUnreachable:
                // Rather than ending in silence.
                tremblet::ShowPlainMessage(tremblet::kAlreadyRunning);
                return 0;
            case tremblet::LaterStart::kRun:
                break;
        }
    }
    const tremblet::ProgramSettingsModule settingsModule;
    const tremblet::ComLibrary comLibrary;
    const tremblet::TimerResolution timerResolution;  // a 20 Hz poll on every Windows
    {
        tremblet::TfmQvDevLinkMain fmQvDevLinkMain(tremblet::ExecutablePath());
        tremblet::ProgramInstance::LetLaterStartsIn(fmQvDevLinkMain.Handle());
        // Shows the error itself when start-up fails; the window then opens and stays idle.
        fmQvDevLinkMain.FormCreate();
        // Closed during start-up (the Restart Manager's close comes while its boxes are up):
        // the window never shows.
        if (!fmQvDevLinkMain.Closing()) {
            ShowWindow(fmQvDevLinkMain.Handle(), showCommand);
            UpdateWindow(fmQvDevLinkMain.Handle());
            RunMessageLoop(fmQvDevLinkMain);
        }
        // The application is ending: a box shown while the window is torn down ("Failed
        // qvClose") closes again at once instead of holding up the exit.
        PostQuitMessage(0);
    }
    return 0;
}

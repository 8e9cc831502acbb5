// The program block: settings module, COM library, the main window and its message loop,
// then everything torn down in reverse. The exit code is 0 on every path.
#include <windows.h>

#include "app/mrzUtils.h"
#include "platform/ComLibrary.h"
#include "platform/TimerResolution.h"
#include "platform/WinUtil.h"
#include "ui/qvDevLinkMain.h"

namespace {

void RunMessageLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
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
        RunMessageLoop();
        // The application is ending: a box shown while the window is torn down ("Failed
        // qvClose") closes again at once instead of holding up the exit.
        PostQuitMessage(0);
    }
    return 0;
}

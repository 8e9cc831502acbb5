// Start-up, in its fixed order: the version into the title, the settings steps, the UDP
// client's address, the settings of the poll loop and the cape connection. A close (the
// window closed, the session ending, the Restart Manager) may come while one of its boxes or
// the chooser is up: the sequence ends those boxes, looks after each step that may show one
// whether it was closed meanwhile, and stops there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ReadingEffectSettings.h"
#include "app/StartupSettings.h"
#include "cape/CapeConnection.h"
#include "platform/OpenDialog.h"

namespace tremblet {

// What start-up needs of the main window: its log (AppendLog), the boxes the cape connection
// shows, and the rest below. Texts are UTF-8.
class StartupWindow : public CapeConnectionView {
public:
    virtual void SetStatusText(std::string_view text) = 0;
    virtual void AppendToTitle(std::wstring_view text) = 0;
    // The file chooser for the simulator's conf.ini, and the window it is shown over.
    virtual OpenDialog& Chooser() = 0;
    virtual HWND Handle() const = 0;
    // The UDP client is set to the simulator's address and activated.
    virtual void ConnectTo(const DeviceLinkAddress& address) = 0;
    // The poll loop's settings, each as it is read.
    virtual void SetFastInterval(unsigned milliseconds) = 0;
    virtual void SetShakeGain(int32_t gain) = 0;
    virtual void StopWhenPaused() = 0;
    // The cape as the connection left it, with the weapons' levels and the other effects'.
    virtual void TakeCape(CapeConnection connection, const WeaponSettings& weapons,
                          const ReadingEffectSettings& readings) = 0;

protected:
    ~StartupWindow() = default;
};

class StartupSequence {
public:
    enum class End {
        kPolling,           // the poll timer starts
        kCloseAtFirstTick,  // the program cannot go on: the timer starts, its first tick closes
        kIdleAfterError,    // an error escaped: shown, and nothing is polled
        kEnded,             // closed meanwhile: no timer, and no box may hold up the end
    };
    struct Outcome {
        End end = End::kIdleAfterError;
        std::string error;                 // the error that escaped a step, if one did
        bool capeSoftwareMissing = false;  // it was that the cape's class is not registered
    };

    StartupSequence(StartupWindow& window, std::wstring exePath)
        : window_(window), exePath_(std::move(exePath)) {}
    StartupSequence(const StartupSequence&) = delete;
    StartupSequence& operator=(const StartupSequence&) = delete;

    // The steps, up to the decision on the timer.
    Outcome Run();
    bool Running() const { return running_; }

    // The window is closed while start-up runs: its boxes and chooser end on the quit, and
    // start-up stops at its next step.
    void Close();
    // The session ends while start-up runs: its boxes and chooser end now, and start-up stops
    // at its next step. The Restart Manager's close (closeApp) ends the program as well.
    void EndSession(bool closeApp);

    // The visible, enabled top-level window of mainWindow's thread other than mainWindow: a
    // box of start-up or the file chooser, owned or not. None when there is none.
    static HWND OpenBox(HWND mainWindow);

private:
    End RunSteps();
    void AppendVersionToTitle();
    void AppendLogLines(const std::vector<std::string>& lines);
    // Ends the boxes and the chooser shown now, so that start-up reaches its next step.
    void CloseBoxes() noexcept;

    StartupWindow& window_;
    const std::wstring exePath_;
    std::wstring FShakeFile;
    bool running_ = false;
    bool closed_ = false;  // closed meanwhile: the next step's look stops start-up
};

}  // namespace tremblet

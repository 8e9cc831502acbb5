// The program's one window: a status line, the shake level line and a log box. Its
// handlers run start-up (FormCreate), the poll tick (Timer1Timer) and shutdown
// (FormDestroy); the logic of each lives in the subsystem that owns it.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cape/CapeConnection.h"
#include "link/ShakeController.h"
#include "platform/Controls.h"
#include "platform/OpenDialog.h"
#include "platform/Text.h"
#include "platform/UdpClient.h"
#include "ui/ExchangeWaiter.h"
#include "ui/FormState.h"

namespace tremblet {

class TfmQvDevLinkMain final : private ShakeView,
                               private DatagramLink,
                               private CapeConnectionView,
                               private ExchangeWaiter::Events {
public:
    // Builds the window and, while it handles WM_CREATE, its components; the window stays
    // hidden and FormCreate has not run yet.
    explicit TfmQvDevLinkMain(std::wstring exePath);
    // Stops the poll timer, runs FormDestroy, then destroys the components and last
    // gives up the reference to the cape object.
    ~TfmQvDevLinkMain() override;
    TfmQvDevLinkMain(const TfmQvDevLinkMain&) = delete;
    TfmQvDevLinkMain& operator=(const TfmQvDevLinkMain&) = delete;

    HWND Handle() const { return hwnd_; }

    // Start-up, in its fixed order. It ends in one of three ways: polling, closing at the
    // first tick, or idle after an error, which it shows in the error box.
    void FormCreate();
    void FormDestroy();
    void Timer1Timer();

    // The window is closing (closed, or the session ended): after FormCreate, there is no
    // message loop to run.
    bool Closing() const { return closing_; }
    // The window has been destroyed: the program's message loop ends, whether or not a modal
    // loop took the quit message.
    bool Destroyed() const { return destroyed_; }

    // The waiting of the exchange, for the program's message loop.
    ExchangeWaiter& Exchange() { return waiter_; }

private:
    enum class StartupEnd { kPolling, kCloseAtFirstTick, kIdleAfterError, kEnded };

    // The start-up steps up to the decision on the timer. Errors escape to FormCreate.
    StartupEnd RunStartup();
    void AppendVersionToTitle();

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateComponents();
    void Layout();
    void DrawLabel(const DRAWITEMSTRUCT& item);
    int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }

    // ShakeView
    void SetStatusText(std::string_view text) override;
    void SetLevelText(std::string_view text) override;
    void SetTimerEnabled(bool enabled) override { Timer1.SetEnabled(enabled); }
    void SetTimerInterval(unsigned ms) override { Timer1.SetInterval(ms); }
    void Close() override;
    void SetWeaponShown(size_t weapon, bool shown) override;
    void SetEffectShown(ShownEffect effect, bool shown) override;
    void AppendLogLine(std::string_view line) override;

    // DatagramLink
    void Send(std::string_view datagram) override { IdUDPClient1.Send(datagram); }

    // ExchangeWaiter::Events: on to the controller.
    std::optional<TimePoint> Deadline() const override { return state_.Controller().Deadline(); }
    void Arrived(Arrival arrival, TimePoint now) override;
    void WaitEnded(TimePoint now) override;
    void NotificationFailed(std::string_view text) override { Memo1.AppendLine(text); }

    // Runs a message that may start a modal loop of the system (a move, a size, a menu, a
    // scroll bar held down) through the window procedure given. Inside a handler of the
    // controller (a cape call handling messages) the loop would hold up every event until it
    // ended: it is held, and starts once the handler is over. Otherwise the waiter works as in
    // a modal loop meanwhile.
    LRESULT RunModalCandidate(HWND target, WNDPROC procedure, UINT message, WPARAM wParam,
                              LPARAM lParam);
    // One of the window's calls into the controller: once no handler of the controller runs
    // after it, the modal loops held meanwhile are posted again.
    class ControllerCall;
    void PostHeldLoops();
    // The log box's own procedure: its context menu and scroll bars run modal loops.
    static LRESULT CALLBACK MemoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // "Test the cape" in the window menu: added greyed; each time the menu opens, enabled
    // while the test can run.
    void AddCapeTestItem();
    void EnableCapeTestItem(bool enabled);
    // "Test the cape" can run: the program polls, is not closing, and the cape answers.
    bool CapeTestAvailable() const;
    // Chosen: starts the test unless the item is greyed or a test runs.
    void StartCapeTest();
    // The test's timer: the step that is due, then the timer set for the next one.
    void CapeTestTimer();
    void ArmCapeTestTimer();

    // Shows an error that escaped a handler; its box is a modal loop too.
    void ShowEscapedError(const char* message);

    // The window is closing, however: no tick, arrival or end of a wait reaches the
    // controller any more. Reports what fails and goes on.
    void BeginShutdown() noexcept;
    // FormDestroy, once: at the end of the session or when the window goes.
    void CloseCapeOnce() noexcept;
    // A close after start-up: the window is destroyed now, inside whatever loop runs; its
    // destruction closes the cape and posts the quit.
    void DestroyForTheClose() noexcept;
    // Ends the boxes and the chooser that start-up shows now, so that it reaches its next
    // step and stops there.
    void CloseStartupBoxes() noexcept;
    // An error met while closing: in the error box, or in the log at the end of a session.
    void ReportClosingError(const char* message) noexcept;

    // CapeConnectionView
    void AppendLog(std::string_view utf8) override { Memo1.AppendLine(utf8); }
    void AppendLogLines(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            Memo1.AppendLine(line);
        }
    }
    void ShowErrorDialog(std::string_view utf8) override;
    void ShowMessage(std::string_view utf8) override;

    const std::wstring exePath_;
    HWND hwnd_ = nullptr;
    int dpi_ = 96;
    std::wstring FShakeFile;
    bool closing_ = false;     // no more ticks, arrivals or ends of waits
    bool capeClosed_ = false;  // FormDestroy has run
    bool destroyed_ = false;   // WM_NCDESTROY has come
    // The session ends: no box may wait for a click, what would go into one goes to the log.
    bool sessionEnding_ = false;
    bool startingUp_ = false;    // FormCreate runs
    bool polling_ = false;       // start-up started the poll timer for good
    int leftButtonPresses_ = 0;  // WM_NCLBUTTONDOWN being handled now
    struct HeldLoop {
        HWND target;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool byLeftButton;  // a press of the left button started it: dropped once it is up
    };
    std::vector<HeldLoop> heldLoops_;  // to be posted again once the handler is over
    WNDPROC memoProcedure_ = nullptr;  // the log box's own, before the window's

    // Declared before the components, so it goes after them: the reference to the cape
    // object is the last thing the window gives up.
    FormState state_{*this, *this};

    // Components, in the order of the window's layout.
    UdpClient IdUDPClient1;
    WindowTimer Timer1{kFastInterval};
    WindowTimer capeTestTimer_{static_cast<unsigned>(kCapeTestEffectTime.count())};
    Control lbWeapon0;
    Control lbWeapon1;
    Control lbEngine;
    Control lbGear;
    Control Label7;
    Control Label10;
    Memo Memo1;
    OpenDialog OpenDialog1;
    Font windowFont_;
    Font statusFont_;
    Font levelFont_;

    ExchangeWaiter waiter_{IdUDPClient1, *this};
};

}  // namespace tremblet

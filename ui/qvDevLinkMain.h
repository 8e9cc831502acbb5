// The program's one window: a status line, the shake level line and a log box. Its
// handlers run start-up (FormCreate), the poll tick (Timer1Timer) and shutdown
// (FormDestroy); the logic of each lives in the subsystem that owns it.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>

#include "cape/CapeConnection.h"
#include "link/ShakeController.h"
#include "platform/Controls.h"
#include "platform/OpenDialog.h"
#include "platform/Text.h"
#include "platform/UdpClient.h"
#include "ui/FormState.h"

namespace tremblet {

class TfmQvDevLinkMain final : private ShakeView, private DatagramLink, private CapeConnectionView {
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

    // The program's message loop waits for messages and for ArrivalEvent together, no longer
    // than MillisecondsToWaitEnd; it calls TakeArrivals when the event is set and
    // EndWaitIfDue after each message. The wait for an answer ends at a moment no window
    // timer can meet (they tick no finer than 10 ms). While a modal loop of the system runs
    // instead (a move, a menu), the socket announces datagrams by message and a window timer
    // ends the wait.
    HANDLE ArrivalEvent() const;
    void TakeArrivals();
    DWORD MillisecondsToWaitEnd() const;  // INFINITE while nothing is waited for
    void EndWaitIfDue();

private:
    enum class StartupEnd { kPolling, kCloseAtFirstTick, kIdleAfterError };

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

    // DatagramLink
    void Send(std::string_view datagram) override { IdUDPClient1.Send(datagram); }

    // Datagrams announced by message, while a modal loop runs.
    void TakeAnnouncedArrivals();
    // Hands what one look at the socket found to the controller, if it found anything.
    void Deliver(QueuedDatagrams queued);
    // When the controller's deadline has passed: takes in what waits on the socket, and says
    // so.
    bool TakeArrivalsBeforeADeadline();
    void EnterModalLoop();
    void LeaveModalLoop();
    // Rearms the modal loop's timer for the controller's next deadline, after each event.
    void AfterEvent();
    // Shows an error that escaped a handler; its box is a modal loop too.
    void ShowEscapedError(const char* message);

    // The window is closing, however: no tick, arrival or end of a wait reaches the
    // controller any more. Reports what fails and goes on.
    void BeginShutdown() noexcept;
    // FormDestroy, once: at the end of the session or when the window goes.
    void CloseCapeOnce() noexcept;

    // CapeConnectionView
    void AppendLog(std::string_view utf8) override { Memo1.AppendLine(utf8); }
    void ShowErrorDialog(std::string_view utf8) override;
    void ShowMessage(std::string_view utf8) override;

    const std::wstring exePath_;
    HWND hwnd_ = nullptr;
    int dpi_ = 96;
    std::wstring FShakeFile;
    bool closing_ = false;     // no more ticks, arrivals or ends of waits
    bool capeClosed_ = false;  // FormDestroy has run
    int modalLoops_ = 0;       // modal loops of the system running inside a handler

    // Declared before the components, so it goes after them: the reference to the cape
    // object is the last thing the window gives up.
    FormState state_{*this, *this};

    // Components, in the order of the window's layout.
    UdpClient IdUDPClient1;
    WindowTimer Timer1{kFastInterval};
    Control lbWeapon0;
    Control lbWeapon1;
    Control Label7;
    Control Label10;
    Memo Memo1;
    OpenDialog OpenDialog1;
    Font windowFont_;
    Font statusFont_;
    Font levelFont_;
};

}  // namespace tremblet

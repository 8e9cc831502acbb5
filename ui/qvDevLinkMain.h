// The program's one window: a status line, the shake level line and a log box. Its
// handlers run start-up (FormCreate), the poll tick (Timer1Timer) and shutdown
// (FormDestroy); the logic of each lives in the subsystem that owns it.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/ProgramInstance.h"
#include "app/StartupSequence.h"
#include "cape/CapeConnection.h"
#include "link/ShakeController.h"
#include "platform/Controls.h"
#include "platform/OpenDialog.h"
#include "platform/Text.h"
#include "platform/UdpClient.h"
#include "ui/ExchangeWaiter.h"
#include "ui/FormState.h"
#include "ui/ModalLoopGuard.h"
#include "ui/PacedLabel.h"
#include "ui/SettingsDialog.h"

namespace tremblet {

class TfmQvDevLinkMain final : private ShakeView,
                               private DatagramLink,
                               private StartupWindow,
                               private ExchangeWaiter::Events,
                               private ProgramInstance::MainWindow,
                               private SettingsDialog::Owner {
public:
    // Builds the window and, while it handles WM_CREATE, its components; the window stays
    // hidden and FormCreate has not run yet.
    explicit TfmQvDevLinkMain(std::wstring exePath);
    // Stops the poll timer, runs FormDestroy, then destroys the components and last
    // gives up the reference to the cape object.
    ~TfmQvDevLinkMain() override;
    TfmQvDevLinkMain(const TfmQvDevLinkMain&) = delete;
    TfmQvDevLinkMain& operator=(const TfmQvDevLinkMain&) = delete;

    HWND Handle() const override { return hwnd_; }

    // Start-up (StartupSequence), then its end: polling, closing at the first tick, idle
    // after an error, which it shows in the error box, or nothing when it was closed meanwhile.
    void FormCreate();
    void FormDestroy();
    void Timer1Timer();

    // The window is closing (closed, or the session ended): after FormCreate, there is no
    // message loop to run.
    bool Closing() const override { return closing_; }
    // The window has been destroyed: the program's message loop ends, whether or not a modal
    // loop took the quit message.
    bool Destroyed() const { return destroyed_; }

    // The waiting of the exchange, for the program's message loop.
    ExchangeWaiter& Exchange() { return waiter_; }
    // The settings dialog while it is open, for the message loop's IsDialogMessage.
    HWND SettingsDialogHandle() const { return settingsDialog_.Handle(); }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateComponents();
    void Layout();
    void DrawLabel(const DRAWITEMSTRUCT& item);
    int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }

    // ShakeView and StartupWindow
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

    // "Settings..." and "Test the cape" in the window menu, the test added greyed; each time
    // the menu opens, the test is enabled while it can run.
    void AddCapeTestItem();
    void EnableCapeTestItem(bool enabled);
    // "Test the cape" can run: the program polls, is not closing, and the cape answers.
    bool CapeTestAvailable() const;
    // Chosen: starts the test unless the item is greyed or a test runs.
    void StartCapeTest();
    // The test's timer: the step that is due, then the timer set for the next one.
    void CapeTestTimer();
    void ArmCapeTestTimer();

    // "Settings...": the dialog opened once start-up is over, or the open one brought forward.
    void OpenSettings();
    // SettingsDialog::Owner: the form's settings applied at once, then written; "Test" of one
    // effect; the effect file chooser, and the dialog's modal loops, as the window's own.
    std::string ApplySettings(const PilotSettings& settings) override;
    void TestEffect(SettingsEffect effect, int32_t level) override;
    bool CanTestEffect(SettingsEffect effect) const override;
    bool ChooseEffectFile(HWND dialog, const std::wstring& folder, std::wstring& file) override;
    bool HoldDuringHandler(HWND target, UINT message, WPARAM wParam, LPARAM lParam) override {
        return modalLoops_.HoldDuringHandler(target, message, wParam, lParam);
    }
    void GuardModalLoops(HWND window) override { modalLoops_.Guard(window); }
    void ReleaseModalLoops(HWND window) override { modalLoops_.Release(window); }

    // The window is closing, however: no tick, arrival or end of a wait reaches the
    // controller any more. Reports what fails and goes on.
    void BeginShutdown() noexcept;
    // FormDestroy, once: at the end of the session or when the window goes.
    void CloseCapeOnce() noexcept;
    // A close after start-up: the window is destroyed now, inside whatever loop runs; its
    // destruction closes the cape and posts the quit.
    void DestroyForTheClose() noexcept;
    // An error met while closing: in the error box, or in the log at the end of a session.
    void ReportClosingError(const char* message) noexcept;

    // StartupWindow, with the CapeConnectionView's log and boxes
    void AppendLog(std::string_view utf8) override { Memo1.AppendLine(utf8); }
    void ShowErrorDialog(std::string_view utf8) override;
    void ShowMessage(std::string_view utf8) override;
    void AppendToTitle(std::wstring_view text) override;
    OpenDialog& Chooser() override { return OpenDialog1; }
    void ConnectTo(const DeviceLinkAddress& address) override;
    void SetFastInterval(unsigned milliseconds) override;
    void SetShakeGain(int32_t gain) override { state_.SetShakeGain(gain); }
    void StopWhenPaused() override { state_.StopWhenPaused(); }
    void TakeCape(CapeConnection connection, const WeaponSettings& weapons,
                  const ReadingEffectSettings& readings) override;

    // ProgramInstance::MainWindow: a later start asks this window to the front.
    void BringToFront() override;

    const std::wstring exePath_;
    HWND hwnd_ = nullptr;
    int dpi_ = 96;
    bool closing_ = false;     // no more ticks, arrivals or ends of waits
    bool capeClosed_ = false;  // FormDestroy has run
    bool destroyed_ = false;   // WM_NCDESTROY has come
    // The session ends: no box may wait for a click, what would go into one goes to the log.
    bool sessionEnding_ = false;
    bool polling_ = false;  // start-up started the poll timer for good
    StartupSequence startup_{*this, exePath_};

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
    // The two lines' texts change at every answer; their paints follow at a pace.
    PacedLabel label7Paint_;
    PacedLabel label10Paint_;
    Memo Memo1;
    OpenDialog OpenDialog1;
    OpenDialog effectChooser_{{{L"Effect files (*.qve)", L"*.qve"}, {L"All files (*.*)", L"*.*"}}};
    Font windowFont_;
    Font statusFont_;
    Font levelFont_;

    ExchangeWaiter waiter_{IdUDPClient1, *this};
    // No modal loop started inside a handler of the controller.
    ModalLoopGuard modalLoops_{state_.Controller(), waiter_};
    // Goes before the guard, which its windows reach while it lives.
    SettingsDialog settingsDialog_{*this};
};

}  // namespace tremblet

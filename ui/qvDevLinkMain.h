// The program's one window: a status line, the shake level line and a log box. Its
// handlers run start-up (FormCreate), the poll tick (Timer1Timer) and shutdown
// (FormDestroy); the logic of each lives in the subsystem that owns it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "cape/CapeConnection.h"
#include "cape/CapeEffects.h"
#include "link/ShakeController.h"
#include "platform/ComLibrary.h"
#include "platform/Controls.h"
#include "platform/OpenDialog.h"
#include "platform/UdpClient.h"

namespace tremblet {

class TfmQvDevLinkMain final : private ShakeView, private CapeConnectionView {
public:
    // Builds the window and its components, hidden; FormCreate has not run yet.
    explicit TfmQvDevLinkMain(std::string exePath);
    // Stops the poll timer, runs FormDestroy, then destroys the components and last
    // gives up the reference to the cape object.
    ~TfmQvDevLinkMain() override;
    TfmQvDevLinkMain(const TfmQvDevLinkMain&) = delete;
    TfmQvDevLinkMain& operator=(const TfmQvDevLinkMain&) = delete;

    HWND Handle() const { return hwnd_; }

    // Start-up, in its fixed order. Errors escape to the caller, which shows them.
    void FormCreate();
    void FormDestroy();
    void Timer1Timer();

private:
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
    unsigned TimerInterval() const override { return Timer1.Interval(); }
    void SetTimerInterval(unsigned ms) override { Timer1.SetInterval(ms); }
    void Close() override;

    // CapeConnectionView
    void AppendLog(std::string_view utf8) override { Memo1.AppendLine(utf8); }
    void ShowErrorDialog(std::string_view utf8) override;
    void ShowMessage(std::string_view utf8) override;

    const std::string exePath_;
    HWND hwnd_ = nullptr;
    int dpi_ = 96;

    // The counted reference to the cape object goes last, after every component.
    ComPtr<IQuorvane> capeObject_;
    std::unique_ptr<CapeEffects> capeEffects_;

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

    FormFields fields_;
};

}  // namespace tremblet

#include "ui/PacedLabel.h"

namespace tremblet {
namespace {

// The timer of a text that waits for its paint, on the label's own window.
constexpr UINT_PTR kPaintTimer = 1;

}  // namespace

PacedLabel::~PacedLabel() {
    Detach();
}

void PacedLabel::Attach(HWND label) {
    label_ = label;
    SetWindowLongPtrW(label_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ownProcedure_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(label_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
}

void PacedLabel::Detach() {
    if (!label_) {
        return;
    }
    if (timing_) {
        KillTimer(label_, kPaintTimer);
        timing_ = false;
    }
    SetWindowLongPtrW(label_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ownProcedure_));
    SetWindowLongPtrW(label_, GWLP_USERDATA, 0);
    label_ = nullptr;
}

LRESULT CALLBACK PacedLabel::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* paced = reinterpret_cast<PacedLabel*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!paced) {
        return CallWindowProcW(reinterpret_cast<WNDPROC>(GetClassLongPtrW(hwnd, GCLP_WNDPROC)),
                               hwnd, message, wParam, lParam);
    }
    const WNDPROC own = paced->ownProcedure_;
    switch (message) {
        case WM_SETTEXT: {
            // The window's text is stored as every window's is; the static's own handling
            // would paint it at once.
            const LRESULT stored = DefWindowProcW(hwnd, message, wParam, lParam);
            paced->TextChanged();
            return stored;
        }
        case WM_TIMER:
            if (wParam == kPaintTimer) {
                paced->PaintNow(std::chrono::steady_clock::now());
                return 0;
            }
            break;
        case WM_NCDESTROY:
            paced->Detach();
            break;
        default:
            break;
    }
    return CallWindowProcW(own, hwnd, message, wParam, lParam);
}

void PacedLabel::TextChanged() {
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (!painted_ || now - lastPaint_ >= std::chrono::milliseconds(kRepaintInterval)) {
        PaintNow(now);
        return;
    }
    // Painted by the next change that finds the last paint old enough, or by the timer when
    // none comes first. Set again at each waiting change, the timer fires only once changes
    // stop: a call on a timer is one round trip to the window system (under Wine, to its
    // server), a timer's firing several.
    timing_ = SetTimer(label_, kPaintTimer, kRepaintInterval, nullptr) != 0;
    if (!timing_) {
        PaintNow(now);  // refused the timer, every change is painted at once
    }
}

void PacedLabel::PaintNow(std::chrono::steady_clock::time_point now) {
    if (timing_) {
        KillTimer(label_, kPaintTimer);
        timing_ = false;
    }
    painted_ = true;
    lastPaint_ = now;
    Paint();
}

void PacedLabel::Paint() {
    RECT client;
    GetClientRect(label_, &client);
    if (!IsWindowVisible(label_) || IsRectEmpty(&client)) {
        return;  // its WM_PAINT draws the text once it shows
    }
    // Drawn now into the label's own context, as the static draws itself when its text is
    // set. Asked for through InvalidateRect, each paint would add the update region's
    // requests to the window system (four round trips to Wine's server) to the drawing.
    HDC dc = GetDC(label_);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_STATIC;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(label_));
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = label_;
    item.hDC = dc;
    item.rcItem = client;
    SendMessageW(GetParent(label_), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    ReleaseDC(label_, dc);
}

}  // namespace tremblet

#include "ui/PacedLabel.h"

namespace tremblet {
namespace {

// The beat's timer, on the label's own window.
constexpr UINT_PTR kBeatTimer = 1;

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
    if (beating_) {
        KillTimer(label_, kBeatTimer);
        beating_ = false;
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
            if (wParam == kBeatTimer) {
                paced->Beat();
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
    unpainted_ = true;
    if (beating_) {
        return;  // the next beat paints it
    }
    Beat();
    // Refused the timer, the label paints every change at once.
    beating_ = SetTimer(label_, kBeatTimer, kRepaintInterval, nullptr) != 0;
}

void PacedLabel::Beat() {
    if (!unpainted_) {
        // A whole interval without a change: the timer stops until the next one.
        KillTimer(label_, kBeatTimer);
        beating_ = false;
        return;
    }
    unpainted_ = false;
    InvalidateRect(label_, nullptr, FALSE);
}

}  // namespace tremblet

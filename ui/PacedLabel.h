// An owner-drawn static whose text follows every change at once and whose paint follows at a
// pace. The text is the window's own (WM_GETTEXT gives the new one the moment it is set: what
// tests and screen readers read); the paint, which costs far more than the poll's own work
// under a busy message loop, comes at most about every kRepaintInterval: the first change after
// a quiet spell at once, the changes after it together at the next beat, and so the last text
// is on the screen within one interval of being set.
#pragma once

#include <windows.h>

namespace tremblet {

class PacedLabel {
public:
    static constexpr UINT kRepaintInterval = 100;  // ms

    PacedLabel() = default;
    ~PacedLabel();
    PacedLabel(const PacedLabel&) = delete;
    PacedLabel& operator=(const PacedLabel&) = delete;

    // Takes over the static's text changes; once per label.
    void Attach(HWND label);

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void TextChanged();
    void Beat();
    void Detach();

    HWND label_ = nullptr;
    WNDPROC ownProcedure_ = nullptr;  // the static's, before this one
    bool unpainted_ = false;          // a text set since the last paint was asked for
    bool beating_ = false;            // the beat's timer runs
};

}  // namespace tremblet

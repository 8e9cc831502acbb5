// An owner-drawn static whose text follows every change at once and whose paint follows at a
// pace. The text is the window's own (WM_GETTEXT gives the new one the moment it is set: what
// tests and screen readers read); the paint, a drawing of the whole line each time, comes at
// most about every kRepaintInterval, however often the text changes: a change at once when
// the last paint is that old, otherwise with the first change after that or, when none follows,
// one interval after it was set. So the last text is on the screen within one interval.
#pragma once

#include <windows.h>

#include <chrono>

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
    void PaintNow(std::chrono::steady_clock::time_point now);
    void Paint();
    void Detach();

    HWND label_ = nullptr;
    WNDPROC ownProcedure_ = nullptr;  // the static's, before this one
    bool timing_ = false;             // the timer of that text runs
    bool painted_ = false;            // lastPaint_ holds a paint
    std::chrono::steady_clock::time_point lastPaint_;
};

}  // namespace tremblet

// A small window that shows what the cape would be doing, for a demonstration without the
// hardware: each effect's file, whether it plays, its level as a bar and a strip of the last
// few seconds of it. It lives on the thread that made the cape object, whose message loop
// serves it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "CapeState.h"

namespace virtual_cape {

inline constexpr wchar_t kStateWindowClass[] = L"VirtualCapeState";
// The drawn view inside it; its window text is the state's text, for tests and screen readers.
inline constexpr int kStateTextId = 100;

class StateWindow {
public:
    // The state must outlive the window.
    StateWindow(HINSTANCE module, const CapeState& state);
    ~StateWindow();
    StateWindow(const StateWindow&) = delete;
    StateWindow& operator=(const StateWindow&) = delete;

    // The state changed: its text, the window's size for its effects, a repaint, and the
    // strips' timer running while they move.
    void Update();

private:
    static LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Paint(HDC dc, const RECT& area) const;
    void Fit();
    void Tick();

    HINSTANCE module_;
    const CapeState& state_;
    HWND window_ = nullptr;
    HWND view_ = nullptr;
    int lineHeight_ = 13;
    int stripHeight_ = 0;     // set by Fit: shorter than the full height when many effects share it
    size_t rows_ = SIZE_MAX;  // the effects the window is sized for; none yet
    bool ticking_ = false;
    std::wstring text_;
};

}  // namespace virtual_cape

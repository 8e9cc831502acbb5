// A small window that shows what the cape would be doing, for a demonstration without the
// hardware. It lives on the thread that made the cape object, whose message loop serves it.
#pragma once

#include <windows.h>

#include <string_view>

namespace virtual_cape {

inline constexpr wchar_t kStateWindowClass[] = L"VirtualCapeState";
inline constexpr int kStateTextId = 100;

class StateWindow {
public:
    explicit StateWindow(HINSTANCE module);
    ~StateWindow();
    StateWindow(const StateWindow&) = delete;
    StateWindow& operator=(const StateWindow&) = delete;

    void Show(std::wstring_view text);

private:
    HWND window_ = nullptr;
    HWND text_ = nullptr;
};

}  // namespace virtual_cape

#include "StateWindow.h"

#include <string>

namespace virtual_cape {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 64;

void RegisterClassOnce(HINSTANCE module) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (GetClassInfoExW(module, kStateWindowClass, &windowClass)) {
        return;
    }
    // The system's procedure: nothing of this DLL is called back once it is unloaded.
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kStateWindowClass;
    RegisterClassExW(&windowClass);
}

}  // namespace

StateWindow::StateWindow(HINSTANCE module) {
    RegisterClassOnce(module);
    RECT frame{0, 0, kWidth, kHeight};
    const DWORD style = WS_POPUP | WS_CAPTION;
    const DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);

    // Bottom right, out of the program's way, and never taking the focus.
    window_ =
        CreateWindowExW(exStyle, kStateWindowClass, L"Virtual cape", style, work.right - width - 8,
                        work.bottom - height - 8, width, height, nullptr, nullptr, module, nullptr);
    text_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 8, 6,
                            kWidth - 16, kHeight - 12, window_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStateTextId)), module,
                            nullptr);
    SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 FALSE);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
}

StateWindow::~StateWindow() {
    if (window_) {
        DestroyWindow(window_);
    }
}

void StateWindow::Show(std::wstring_view text) {
    SetWindowTextW(text_, std::wstring(text).c_str());
}

}  // namespace virtual_cape

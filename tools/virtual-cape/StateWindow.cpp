#include "StateWindow.h"

#include <algorithm>
#include <iterator>

#include "tools/common/Microseconds.h"

namespace virtual_cape {
namespace {

constexpr wchar_t kViewClass[] = L"VirtualCapeView";
constexpr int kWidth = 260;
constexpr int kMargin = 8;
constexpr int kStripHeight = 30;
// The strips' height when more effects than fit the screen at kStripHeight share the window.
constexpr int kLeastStripHeight = 6;
constexpr int kBarWidth = 12;
constexpr UINT_PTR kTimerId = 1;
// Ten frames a second: a strip pixel is about 25 ms, and the window costs the program little.
constexpr UINT kTickMs = 100;

// One colour per effect, in handle order: the shake's first, then the guns', the engine's and
// the gear's; after that they come round again.
constexpr COLORREF kColours[] = {RGB(90, 200, 120), RGB(250, 150, 50), RGB(100, 160, 250),
                                 RGB(230, 80, 80), RGB(200, 130, 230)};
constexpr COLORREF kStripGround = RGB(40, 40, 40);
constexpr COLORREF kSecondMark = RGB(72, 72, 72);

long long NowMs() {
    return tremblet::Microseconds() / 1000;
}

int RowHeight(int lineHeight, int stripHeight) {
    return 2 * lineHeight + 3 + stripHeight + 8;
}

// The connection line starts at 6 and the rows 4 below it: 23 with 13 pixel lines.
int RowsTop(int lineHeight) {
    return 6 + lineHeight + 4;
}

int ClientHeight(int lineHeight, int stripHeight, size_t rows) {
    return RowsTop(lineHeight) + static_cast<int>(rows) * RowHeight(lineHeight, stripHeight) + 2;
}

// The strips' height that lets the rows fit into a client area at most available high: the
// full one while they fit, shorter ones for more, and the least one past that (the window is
// then cut at the screen's edge, its text still naming every effect).
int StripHeightToFit(int lineHeight, size_t rows, int available) {
    if (rows == 0) {
        return kStripHeight;
    }
    const int perRow = (available - RowsTop(lineHeight) - 2) / static_cast<int>(rows);
    return std::clamp(perRow - RowHeight(lineHeight, 0), kLeastStripHeight, kStripHeight);
}

// An opaque text call with no text fills the rectangle with the background colour, so no brush has
// to be made and deleted. It leaves that colour set in the DC, which does not show behind the text
// because Paint draws it transparently.
void Fill(HDC dc, const RECT& area, COLORREF colour) {
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
}

// Several capes in one process share the classes, so each is registered only if it is not there
// yet.
void RegisterClasses(HINSTANCE module, WNDPROC viewProc) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    if (!GetClassInfoExW(module, kStateWindowClass, &windowClass)) {
        // The frame needs nothing of this DLL: the system's procedure.
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = kStateWindowClass;
        RegisterClassExW(&windowClass);
    }
    if (!GetClassInfoExW(module, kViewClass, &windowClass)) {
        windowClass.lpfnWndProc = viewProc;
        windowClass.hbrBackground = nullptr;  // painted whole, without flicker
        windowClass.lpszClassName = kViewClass;
        RegisterClassExW(&windowClass);
    }
}

}  // namespace

StateWindow::StateWindow(HINSTANCE module, const CapeState& state)
    : module_(module), state_(state) {
    RegisterClasses(module, &ViewProc);
    // Without a system menu the title bar has no close button, so the window stays until the cape
    // destroys it.
    const DWORD style = WS_POPUP | WS_CAPTION;
    const DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    // Bottom right, out of the program's way, and never taking the focus; Fit places it.
    window_ = CreateWindowExW(exStyle, kStateWindowClass, L"Virtual cape", style, 0, 0, 0, 0,
                              nullptr, nullptr, module, nullptr);
    view_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, kWidth, 0, window_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStateTextId)), module,
                            nullptr);
    // Messages sent while the view was being created came before this, which is why ViewProc must
    // cope with a null pointer.
    SetWindowLongPtrW(view_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The line height must be known before Fit, which derives the window's height from it. If it
    // cannot be measured, the default of 13 stands.
    if (HDC dc = GetDC(view_)) {
        const HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRICW metrics{};
        if (GetTextMetricsW(dc, &metrics)) {
            lineHeight_ = metrics.tmHeight;
        }
        SelectObject(dc, old);
        ReleaseDC(view_, dc);
    }
    // rows_ starts at SIZE_MAX, so this first call sizes and places the window even with no
    // effects.
    Fit();
    ShowWindow(window_, SW_SHOWNOACTIVATE);
}

StateWindow::~StateWindow() {
    // Takes the view and its timer along. It has to come before the class is unregistered, which
    // fails while a window of that class exists.
    if (window_) {
        DestroyWindow(window_);
    }
    // A class left registered would name this DLL's procedure after it is unloaded; this
    // fails while another cape's window still uses it, and that one's end retries.
    UnregisterClassW(kViewClass, module_);
}

void StateWindow::Update() {
    const std::wstring text = state_.Text();
    // The title is set only on a real change, so that those who listen for it are not told of
    // every repaint.
    if (text != text_) {
        text_ = text;
        SetWindowTextW(view_, text_.c_str());
    }
    Fit();
    InvalidateRect(view_, nullptr, FALSE);
    if (!ticking_ && state_.Moving(NowMs())) {
        // ticking_ takes the call's outcome: if no timer could be had, the next Update tries
        // again.
        ticking_ = SetTimer(view_, kTimerId, kTickMs, nullptr) != 0;
    }
}

void StateWindow::Tick() {
    // Asked for before the check, so the tick that ends the timer still brings one last frame,
    // with the played stretch gone.
    InvalidateRect(view_, nullptr, FALSE);
    // Once nothing plays and the last stretch has left the strips, they stand still.
    if (!state_.Moving(NowMs())) {
        KillTimer(view_, kTimerId);
        ticking_ = false;
    }
}

void StateWindow::Fit() {
    const size_t rows = state_.Effects().size();
    if (rows == rows_) {
        return;
    }
    rows_ = rows;
    const DWORD style = static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(window_, GWL_EXSTYLE));
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // As many rows as the cape has effects, within the screen's work area.
    RECT frame{0, 0, kWidth, 0};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int available = work.bottom - work.top - 16 - (frame.bottom - frame.top);
    stripHeight_ = StripHeightToFit(lineHeight_, rows, available);
    const int height = std::min(ClientHeight(lineHeight_, stripHeight_, rows), available);
    frame = {0, 0, kWidth, height};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int frameWidth = frame.right - frame.left;
    const int frameHeight = frame.bottom - frame.top;
    // Growing upwards, so that its bottom right corner stays put.
    SetWindowPos(window_, nullptr, work.right - frameWidth - 8, work.bottom - frameHeight - 8,
                 frameWidth, frameHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    MoveWindow(view_, 0, 0, kWidth, height, TRUE);
}

void StateWindow::Paint(HDC dc, const RECT& area) const {
    const long long now = NowMs();
    const long long start = now - kHistoryMs;
    Fill(dc, area, GetSysColor(COLOR_BTNFACE));
    const HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    const auto line = [&](int y, const std::wstring& text, bool dim) {
        SetTextColor(dc, GetSysColor(dim ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
        RECT box{kMargin, y, kWidth - kMargin, y + lineHeight_};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                  DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    };
    line(6, state_.ConnectionText(), false);

    int y = RowsTop(lineHeight_);
    size_t index = 0;
    for (const auto& [handle, effect] : state_.Effects()) {
        const COLORREF colour = kColours[index++ % std::size(kColours)];
        line(y, CapeState::EffectText(handle, effect), !effect.playing);
        if (!effect.file.empty()) {
            line(y + lineHeight_, L"File: " + std::wstring(FileName(effect.file)), false);
        }
        const int top = y + 2 * lineHeight_ + 3;
        const int bottom = top + stripHeight_;
        const RECT strip{kMargin, top, kWidth - kMargin - kBarWidth - 6, bottom};
        const int width = strip.right - strip.left;
        const auto xAt = [&](long long ms) -> LONG {
            return strip.left + static_cast<int>((ms - start) * width / kHistoryMs);
        };
        const auto topAt = [&](int32_t level) -> LONG {
            return bottom - std::clamp(level, 0, 100) * stripHeight_ / 100;
        };
        Fill(dc, strip, kStripGround);
        // A mark each whole second, moving with the strip, so that a level holding still is
        // seen to be held rather than frozen.
        for (long long second = start / 1000 + 1; second * 1000 < now; ++second) {
            const LONG x = xAt(second * 1000);
            Fill(dc, {x, top, x + 1, bottom}, kSecondMark);
        }
        const auto points = state_.Strip(effect, now);
        for (size_t i = 0; i < points.size(); ++i) {
            const long long end = i + 1 < points.size() ? points[i + 1].atMs : now;
            if (points[i].level > 0) {
                const LONG left = xAt(points[i].atMs);
                Fill(dc, {left, topAt(points[i].level), std::max(xAt(end), left + 1L), bottom},
                     colour);
            }
        }
        // The level now, as a bar beside the strip's end.
        const RECT bar{strip.right + 6, top, kWidth - kMargin, bottom};
        Fill(dc, bar, kStripGround);
        if (effect.playing) {
            Fill(dc, {bar.left, topAt(effect.level), bar.right, bottom}, colour);
        }
        y += RowHeight(lineHeight_, stripHeight_);
    }
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK StateWindow::ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<StateWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_TIMER:
            if (self && wParam == kTimerId) {
                self->Tick();
            }
            return 0;
        case WM_PRINTCLIENT:
            // Drawn into the DC given, for PrintWindow and the tests.
            if (self) {
                RECT area;
                GetClientRect(hwnd, &area);
                self->Paint(reinterpret_cast<HDC>(wParam), area);
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(hwnd, &paint);
            RECT area;
            GetClientRect(hwnd, &area);
            if (self && area.right > 0 && area.bottom > 0) {
                // Drawn off the screen first, so that the strips do not flicker as they move.
                const HDC memory = CreateCompatibleDC(dc);
                const HBITMAP bitmap = CreateCompatibleBitmap(dc, area.right, area.bottom);
                const HGDIOBJ old = SelectObject(memory, bitmap);
                self->Paint(memory, area);
                BitBlt(dc, 0, 0, area.right, area.bottom, memory, 0, 0, SRCCOPY);
                SelectObject(memory, old);
                DeleteObject(bitmap);
                DeleteDC(memory);
            }
            EndPaint(hwnd, &paint);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace virtual_cape

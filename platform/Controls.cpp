#include "platform/Controls.h"

#include <utility>

#include "platform/Text.h"
#include "platform/WinUtil.h"

namespace tremblet {
namespace {

// SetCoalescableTimer (Windows 8 on) with TIMERV_NO_COALESCING asks that the tick is not
// deferred to meet other timers, as the system may do with a SetTimer tick while the window
// is hidden behind a full-screen simulator. Looked up at run time: older Windows lacks it.
using SetCoalescableTimerFn = UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC, ULONG);

SetCoalescableTimerFn CoalescableTimer() {
    static const SetCoalescableTimerFn found =
        reinterpret_cast<SetCoalescableTimerFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetCoalescableTimer")));
    return found;
}

}  // namespace

bool HasCoalescableTimer() {
    return CoalescableTimer() != nullptr;
}

Font::Font(const wchar_t* face, int pixelHeight, bool bold) {
    LOGFONTW font{};
    font.lfHeight = -pixelHeight;  // character height, without the internal leading
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    font_ = CreateFontIndirectW(&font);
}

Font::~Font() {
    if (font_) {
        DeleteObject(font_);
    }
}

Font& Font::operator=(Font&& other) noexcept {
    if (this != &other) {
        if (font_) {
            DeleteObject(font_);
        }
        font_ = other.font_;
        other.font_ = nullptr;
    }
    return *this;
}

void Control::Create(HWND parent, int id, const wchar_t* className, DWORD style, DWORD exStyle) {
    hwnd_ = CreateWindowExW(exStyle, className, L"", WS_CHILD | style, 0, 0, 0, 0, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)),
                            nullptr);
}

void Control::SetText(std::string_view utf8) {
    SetWindowTextW(hwnd_, Utf8ToWide(utf8).c_str());
}

std::string Control::Text() const {
    return WideToUtf8(WindowText(hwnd_));
}

void Control::SetFont(const Font& font) {
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font.Handle()), TRUE);
}

void Control::Move(int x, int y, int width, int height) {
    MoveWindow(hwnd_, x, y, width, height, TRUE);
}

void Memo::AppendLine(std::string_view utf8) {
    std::wstring line = Utf8ToWide(utf8);
    // Every line ends with a line break, so the next one starts on a line of its own.
    line += L"\r\n";
    const LRESULT end = SendMessageW(Handle(), WM_GETTEXTLENGTH, 0, 0);
    SendMessageW(Handle(), EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(Handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
}

void Memo::ShowFirstLine() {
    const LRESULT first = SendMessageW(Handle(), EM_GETFIRSTVISIBLELINE, 0, 0);
    if (first > 0) {
        SendMessageW(Handle(), EM_LINESCROLL, 0, -first);
    }
}

void WindowTimer::SetEnabled(bool enabled) {
    if (enabled != enabled_) {
        enabled_ = enabled;
        Update();
    }
}

void WindowTimer::SetInterval(unsigned intervalMs) {
    // An equal interval restarts the count too: the next tick comes one interval from now.
    interval_ = intervalMs;
    Update();
}

void WindowTimer::Update() {
    if (!enabled_ || interval_ == 0 || !owner_) {
        if (std::exchange(armed_, false)) {
            KillTimer(owner_, id_);
        }
        return;
    }
    // Setting a timer of the same ID replaces the one that runs and restarts its count: no
    // kill before it (under Wine each call is a round trip to its server).
    UINT_PTR set = 0;
    if (const SetCoalescableTimerFn setCoalescable = CoalescableTimer()) {
        set = setCoalescable(owner_, id_, interval_, nullptr, TIMERV_NO_COALESCING);
    }
    // Without a timer the poll would stop for good: an ordinary one is better than none.
    if (set == 0) {
        set = SetTimer(owner_, id_, interval_, nullptr);
    }
    if (set != 0) {
        armed_ = true;
    } else if (report_) {
        report_("SetTimer failed: error " + std::to_string(GetLastError()));
    }
}

}  // namespace tremblet

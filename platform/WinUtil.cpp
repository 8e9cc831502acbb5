/*
 * Answers each look-up with fresh Win32 calls and keeps no state; the text look-ups trim their
 * buffer to the length copied.
 */
#include "platform/WinUtil.h"

namespace tremblet {

std::wstring ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
        // A cut-off path returns the full buffer size, so only a smaller length is whole: 260
        // characters retry as 520.
        if (length < size) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // The extra character holds the terminating zero, which the limit passed below counts but the
    // returned length doesn't.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

}  // namespace tremblet

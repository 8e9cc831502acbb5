// Thin wrappers over the few Win32 objects the main window is made of.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace tremblet {

// A GDI font, deleted with its owner.
class Font {
public:
    Font() = default;
    Font(const wchar_t* face, int pixelHeight, bool bold);
    ~Font();
    Font(Font&& other) noexcept : font_(other.font_) { other.font_ = nullptr; }
    Font& operator=(Font&& other) noexcept;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    HFONT Handle() const { return font_; }

private:
    HFONT font_ = nullptr;
};

// A child window the parent owns: the system destroys it with the parent.
class Control {
public:
    HWND Handle() const { return hwnd_; }
    void Create(HWND parent, int id, const wchar_t* className, DWORD style, DWORD exStyle = 0);
    void SetText(std::string_view utf8);
    std::string Text() const;
    void SetFont(const Font& font);
    void Move(int x, int y, int width, int height);

private:
    HWND hwnd_ = nullptr;
};

// A multi-line text box that only gains lines at its end.
class Memo : public Control {
public:
    void AppendLine(std::string_view utf8);
    // Scrolls back to the first line when the box holds more than it shows; the next line
    // appended scrolls to the end again.
    void ShowFirstLine();
};

// A window timer with the enable/interval model of a timer component: setting the interval
// of an enabled timer, the same one included, restarts it, so that the next tick comes one
// interval from then. Where the system has it, the timer asks not to be coalesced with others;
// refused that, it is an ordinary timer, and a timer the system refuses altogether is reported.
class WindowTimer {
public:
    // Where a refused timer is reported: a line of text, UTF-8.
    using Report = std::function<void(std::string_view)>;

    WindowTimer(unsigned intervalMs) : interval_(intervalMs) {}
    void Attach(HWND owner, UINT_PTR id, Report report = {}) {
        owner_ = owner;
        id_ = id;
        report_ = std::move(report);
    }
    UINT_PTR Id() const { return id_; }
    bool Enabled() const { return enabled_; }
    unsigned Interval() const { return interval_; }
    void SetEnabled(bool enabled);
    void SetInterval(unsigned intervalMs);

private:
    void Update();

    HWND owner_ = nullptr;
    UINT_PTR id_ = 0;
    unsigned interval_;
    bool enabled_ = false;
    bool armed_ = false;  // the system holds a timer of this ID for the window
    Report report_;
};

// Whether the system has SetCoalescableTimer, which WindowTimer then uses.
bool HasCoalescableTimer();

}  // namespace tremblet

// The main window on its own, without start-up: what it does with the system's objects.
#include "ui/qvDevLinkMain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/SettingLines.h"
#include "cape/CapeConnection.h"
#include "link/PauseDetector.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/WinUtil.h"
#include "ui/ControlIds.h"
#include "ui/PacedLabel.h"

namespace tremblet {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
}

// Handles this thread's messages for the given time; with no time, those already there.
void Pump(long long ms = 0) {
    const Clock::time_point from = Clock::now();
    MSG message;
    for (;;) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        const long long left = ms - MsSince(from);
        if (left <= 0) {
            return;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    }
}

// A window holding one owner-drawn static, counting the static's paints and keeping the text
// of the last.
struct DrawnLabel {
    static inline int paints = 0;
    static inline std::wstring painted;

    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_DRAWITEM) {
            ++paints;
            painted = WindowText(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem);
            return TRUE;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    DrawnLabel() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"DrawnLabelTest";
        RegisterClassW(&windowClass);
        parent = CreateWindowExW(0, L"DrawnLabelTest", L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 40,
                                 nullptr, nullptr, windowClass.hInstance, nullptr);
        label = CreateWindowExW(0, L"STATIC", L"start", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 0, 0,
                                300, 40, parent, nullptr, windowClass.hInstance, nullptr);
        paced.Attach(label);
    }
    ~DrawnLabel() { DestroyWindow(parent); }

    HWND parent = nullptr;
    HWND label = nullptr;
    PacedLabel paced;
};

// A new text is the window's text at once, whatever the pace of the paint.
TEST(PacedLabel, ItsTextIsCurrentAtOnceAndItsPaintsComeAtMostEveryInterval) {
    DrawnLabel window;
    Pump(300);  // the first paints of a new window

    // A change after a quiet spell is painted at once: with the messages there now.
    DrawnLabel::paints = 0;
    SetWindowTextW(window.label, L"quiet");
    EXPECT_EQ(WindowText(window.label), L"quiet");
    Pump();
    EXPECT_EQ(DrawnLabel::paints, 1);
    EXPECT_EQ(DrawnLabel::painted, L"quiet");

    // A change every 10 ms: the paints come at the pace, the texts as they are set.
    DrawnLabel::paints = 0;
    const Clock::time_point burst = Clock::now();
    std::wstring last;
    for (int n = 0; n < 30; ++n) {
        last = L"level " + std::to_wstring(n);
        SetWindowTextW(window.label, last.c_str());
        ASSERT_EQ(WindowText(window.label), last);
        Pump(10);
    }
    const long long burstMs = MsSince(burst);
    EXPECT_LE(DrawnLabel::paints, 2 + burstMs / PacedLabel::kRepaintInterval) << burstMs << " ms";
    EXPECT_GE(DrawnLabel::paints, 1);

    // A text set while the pace holds paints back is painted within about an interval.
    Pump();
    last = L"last";
    SetWindowTextW(window.label, last.c_str());
    const Clock::time_point set = Clock::now();
    while (DrawnLabel::painted != last && MsSince(set) < 1000) {
        Pump(1);
    }
    EXPECT_EQ(DrawnLabel::painted, last);
    EXPECT_LE(MsSince(set), 150);

    // Nothing new to show: no more paints.
    const int painted = DrawnLabel::paints;
    Pump(300);
    EXPECT_EQ(DrawnLabel::paints, painted);
}

// A bitmap of a label's size, selected into a memory context of its own.
class LabelBitmap {
public:
    explicit LabelBitmap(HWND label) : label_(label) {
        GetClientRect(label_, &client_);
        HDC screen = GetDC(label_);
        dc_ = CreateCompatibleDC(screen);
        bitmap_ = CreateCompatibleBitmap(screen, client_.right, client_.bottom);
        ReleaseDC(label_, screen);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~LabelBitmap() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    LabelBitmap(const LabelBitmap&) = delete;
    LabelBitmap& operator=(const LabelBitmap&) = delete;

    HDC Dc() const { return dc_; }
    const RECT& Client() const { return client_; }

    // The pixels, a row after another.
    std::string Bytes() const {
        BITMAPINFOHEADER info{};
        info.biSize = sizeof info;
        info.biWidth = client_.right;
        info.biHeight = client_.bottom;
        info.biPlanes = 1;
        info.biBitCount = 32;
        std::string pixels(static_cast<size_t>(client_.right) * client_.bottom * 4, '\0');
        SelectObject(dc_, old_);  // a bitmap selected into a context cannot be read
        GetDIBits(dc_, bitmap_, 0, client_.bottom, pixels.data(),
                  reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
        SelectObject(dc_, bitmap_);
        return pixels;
    }

private:
    HWND label_;
    RECT client_{};
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// The label's pixels as they are on its window now.
std::string Pixels(HWND label) {
    LabelBitmap copy(label);
    HDC window = GetDC(label);
    BitBlt(copy.Dc(), 0, 0, copy.Client().right, copy.Client().bottom, window, 0, 0, SRCCOPY);
    ReleaseDC(label, window);
    return copy.Bytes();
}

// What the window draws for the label's text now, drawn into a bitmap of the label's size.
std::string ExpectedPixels(HWND window, HWND label, int id) {
    LabelBitmap drawn(label);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_STATIC;
    item.CtlID = static_cast<UINT>(id);
    item.hwndItem = label;
    item.hDC = drawn.Dc();
    item.rcItem = drawn.Client();
    SendMessageW(window, WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&item));
    return drawn.Bytes();
}

// The main window's lines: each text the window's at once, its pixels on the window soon after.
TEST(MainWindow, ItsLinesShowTheirLastTextWithinAboutAnInterval) {
    TfmQvDevLinkMain window(ExecutablePath());
    ASSERT_NE(window.Handle(), nullptr);
    ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
    Pump(300);
    for (const int id : {kIdLabel7, kIdLabel10}) {
        SCOPED_TRACE(id);
        HWND label = GetDlgItem(window.Handle(), id);
        const std::string before = Pixels(label);
        // Two changes in a row, the first painted at once, the second within its interval.
        SetWindowTextW(label, L"Shake level: 0.41");
        EXPECT_EQ(WindowText(label), L"Shake level: 0.41");
        Pump();
        SetWindowTextW(label, L"Shake level: 0.42");
        EXPECT_EQ(WindowText(label), L"Shake level: 0.42");
        const Clock::time_point set = Clock::now();
        const std::string expected = ExpectedPixels(window.Handle(), label, id);
        ASSERT_NE(expected, before);  // the new text shows as other pixels
        while (Pixels(label) != expected && MsSince(set) < 1000) {
            Pump(2);
        }
        EXPECT_EQ(Pixels(label), expected);
        EXPECT_LE(MsSince(set), 150);
    }
}

// WM_DRAWITEM hands the window a context that must go back in the state it came in.
TEST(MainWindow, ItsLabelsLeaveTheDrawingContextAsTheyFoundIt) {
    TfmQvDevLinkMain window(ExecutablePath());
    ASSERT_NE(window.Handle(), nullptr);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 300, 40);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const COLORREF colour = GetTextColor(dc);
    const int mode = GetBkMode(dc);
    HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);

    for (const int id : {kIdLabel10, kIdLabel7, kIdLbWeapon0, kIdLbWeapon1}) {
        SCOPED_TRACE(id);
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_STATIC;
        item.CtlID = static_cast<UINT>(id);
        item.hwndItem = GetDlgItem(window.Handle(), id);
        item.hDC = dc;
        item.rcItem = {0, 0, 300, 40};
        EXPECT_EQ(SendMessageW(window.Handle(), WM_DRAWITEM, static_cast<WPARAM>(id),
                               reinterpret_cast<LPARAM>(&item)),
                  TRUE);
        EXPECT_EQ(GetTextColor(dc), colour);
        EXPECT_EQ(GetBkMode(dc), mode);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
    }
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// The program's own log lines, at the design size in the log box's font: each line's point,
// the whole line but for a path, fits inside the box's text area (its width less the borders,
// the scroll bar and the margins), so that nothing of it is hidden past the edge.
TEST(MainWindow, ItsLogLinesShowTheirPointAtTheDesignWidth) {
    TfmQvDevLinkMain window(ExecutablePath());
    ASSERT_NE(window.Handle(), nullptr);
    HWND memo = GetDlgItem(window.Handle(), kIdMemo1);
    RECT area{};
    SendMessageW(memo, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
    const long width = area.right - area.left;

    constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
    // A path, where the line has one, is left off: only what comes before it must show.
    std::vector<std::string> points = {
        std::string(kCapeSoftwareMissing),
        std::string(kPauseUntellableLine),
        FileNotFoundLine("Weapon 0", "Weapon0Eff", ""),
        FileNotFoundLine("Engine", "EngineEff", ""),
        NotAWholeNumberLine("EngineRpm", "fast", 500, 20000, 3000),
        NotAWholeNumberLine("EngineLevel", "fast", 2, 100, 50),
        NotAWholeNumberLine("Weapon0Level", "fast", 2, 100, 100),
        NotAWholeNumberLine("PollInterval", "fast", 10, 50, 20),
        NotAWholeNumberLine("ShakeGain", "150%", 10, 400, 100),
    };
    for (const unsigned long error :
         {ERROR_FILE_READ_ONLY, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL,
          ERROR_INVALID_PARAMETER}) {
        points.push_back(LeftInUtf8Line(RewriteRefusalText(error), ""));
    }
    for (const EffectName& name :
         {WeaponEffectName(0), WeaponEffectName(1), EffectName{"Engine", "EngineEff"},
          EffectName{"Gear", "GearEff"}}) {
        for (const char* call : {"qvCreateEffect", "qvLoadEffectFromFile"}) {
            points.push_back(EffectCallFailedLine(name, call, kFail));
        }
    }

    HDC dc = GetDC(memo);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(memo, WM_GETFONT, 0, 0)));
    long widest = 0;
    for (const std::string& point : points) {
        SCOPED_TRACE(point);
        const std::wstring text = Utf8ToWide(point);
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size));
        EXPECT_LE(size.cx, width);
        widest = std::max(widest, size.cx);
    }
    SelectObject(dc, old);
    ReleaseDC(memo, dc);
    std::printf("log box text area %ld px wide; the widest line's point %ld px\n", width, widest);
}

}  // namespace
}  // namespace tremblet

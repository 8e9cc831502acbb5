#include "ui/qvDevLinkMain.h"

#include <algorithm>
#include <utility>

#include "app/StartupSettings.h"
#include "app/mrzUtils.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "platform/VersionInfo.h"
#include "platform/WinUtil.h"
#include "ui/ControlIds.h"

namespace tremblet {
namespace {

// Posted by the socket while datagrams wait on it and a modal loop runs.
constexpr UINT kArrivalMessage = WM_APP + 1;

constexpr COLORREF kTeal = RGB(0, 128, 128);
constexpr COLORREF kNavy = RGB(0, 0, 128);

// The layout's sizes, in pixels at 96 dots per inch.
constexpr int kClientWidth = 367;
constexpr int kClientHeight = 135;
constexpr int kMemoHeight = 59;
constexpr int kWindowFontHeight = 11;
constexpr int kLabelFontHeight = 19;

void RegisterWindowClass(HINSTANCE instance, WNDPROC windowProc) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (GetClassInfoExW(instance, kMainWindowClass, &windowClass)) {
        return;
    }
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kMainWindowClass;
    RegisterClassExW(&windowClass);
}

}  // namespace

TfmQvDevLinkMain::TfmQvDevLinkMain(AnsiString exePath) : exePath_(std::move(exePath)) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterWindowClass(instance, &WindowProc);
    dpi_ = ScreenDpi();

    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT frame{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    // The window binds itself to this object at WM_NCCREATE, from the last argument.
    CreateWindowExW(0, kMainWindowClass, L"Tremblet", style, CW_USEDEFAULT, CW_USEDEFAULT,
                    frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                    this);
}

TfmQvDevLinkMain::~TfmQvDevLinkMain() {
    // However the message loop ended: no tick may run on a window that is half destroyed,
    // and no cape call may follow qvClose.
    BeginShutdown();
    CloseCapeOnce();
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
}

void TfmQvDevLinkMain::CreateComponents() {
    windowFont_ = Font(L"Tahoma", Scale(kWindowFontHeight), false);
    statusFont_ = Font(L"Tahoma", Scale(kLabelFontHeight), false);
    levelFont_ = Font(L"Tahoma", Scale(kLabelFontHeight), true);
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(windowFont_.Handle()), FALSE);

    Timer1.Attach(hwnd_, kIdTimer1);
    IdUDPClient1.SignalArrivals();

    // The weapon labels sit in the free band, shown only while their trigger is held.
    lbWeapon0.Create(hwnd_, kIdLbWeapon0, L"STATIC", SS_OWNERDRAW);
    lbWeapon0.SetText("Weapon 0");
    lbWeapon1.Create(hwnd_, kIdLbWeapon1, L"STATIC", SS_OWNERDRAW);
    lbWeapon1.SetText("Weapon 1");
    lbWeapon0.SetFont(levelFont_);
    lbWeapon1.SetFont(levelFont_);

    Label7.Create(hwnd_, kIdLabel7, L"STATIC", WS_VISIBLE | SS_OWNERDRAW);
    Label7.SetText("Shake Level:");
    Label7.SetFont(levelFont_);
    Label10.Create(hwnd_, kIdLabel10, L"STATIC", WS_VISIBLE | SS_OWNERDRAW);
    Label10.SetText("Label10");
    Label10.SetFont(statusFont_);

    Memo1.Create(hwnd_, kIdMemo1, L"EDIT",
                 WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL |
                     ES_AUTOHSCROLL | ES_WANTRETURN,
                 WS_EX_CLIENTEDGE);
    Memo1.SetFont(windowFont_);
    SendMessageW(Memo1.Handle(), EM_SETLIMITTEXT, 0, 0);
}

void TfmQvDevLinkMain::Layout() {
    RECT client;
    GetClientRect(hwnd_, &client);
    const int width = client.right;

    // The status line grows downward as its text wraps; an empty text still takes a line.
    HDC dc = GetDC(hwnd_);
    HGDIOBJ old = SelectObject(dc, statusFont_.Handle());
    std::wstring status = WindowText(Label10.Handle());
    if (status.empty()) {
        status = L" ";
    }
    RECT measured{0, 0, std::max(width, 1), 0};
    DrawTextW(dc, status.c_str(), -1, &measured,
              DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
    SelectObject(dc, levelFont_.Handle());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);

    const int statusHeight = measured.bottom;
    const int lineHeight = metrics.tmHeight;
    Label10.Move(0, 0, width, statusHeight);
    Label7.Move(0, statusHeight, width, lineHeight);
    const int memoTop = client.bottom - Scale(kMemoHeight);
    Memo1.Move(0, memoTop, width, Scale(kMemoHeight));
    // Side by side in the band between the shake level line and the log box, centred in it.
    const int bandTop = statusHeight + lineHeight;
    const int weaponTop = bandTop + std::max(memoTop - bandTop - lineHeight, 0) / 2;
    lbWeapon0.Move(Scale(8), weaponTop, Scale(96), lineHeight);
    lbWeapon1.Move(Scale(8 + 96 + 8), weaponTop, Scale(96), lineHeight);
}

void TfmQvDevLinkMain::DrawLabel(const DRAWITEMSTRUCT& item) {
    COLORREF colour = GetSysColor(COLOR_WINDOWTEXT);
    UINT format = DT_NOPREFIX | DT_LEFT | DT_SINGLELINE;
    HFONT font = levelFont_.Handle();
    if (item.CtlID == kIdLabel10) {
        colour = kTeal;
        format = DT_NOPREFIX | DT_CENTER | DT_WORDBREAK;
        font = statusFont_.Handle();
    } else if (item.CtlID == kIdLabel7) {
        colour = kNavy;
        format = DT_NOPREFIX | DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    }

    HDC dc = item.hDC;
    RECT area = item.rcItem;
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    const std::wstring text = WindowText(item.hwndItem);
    if (format & DT_WORDBREAK) {
        // Centre the wrapped block vertically as well.
        RECT block = area;
        DrawTextW(dc, text.c_str(), -1, &block, format | DT_CALCRECT);
        const int spare = (area.bottom - area.top) - (block.bottom - block.top);
        area.top += std::max(spare / 2, 0);
    }
    DrawTextW(dc, text.c_str(), -1, &area, format);
    SelectObject(dc, old);
}

void TfmQvDevLinkMain::SetStatusText(std::string_view text) {
    // Every tick with a reply sets the same text: only a new one needs the layout and paint.
    if (Label10.Text() == text) {
        return;
    }
    Label10.SetText(text);  // a static repaints itself when its text changes
    Layout();
}

void TfmQvDevLinkMain::SetLevelText(std::string_view text) {
    Label7.SetText(text);
}

void TfmQvDevLinkMain::SetWeaponShown(size_t weapon, bool shown) {
    Control& label = weapon == 0 ? lbWeapon0 : lbWeapon1;
    ShowWindow(label.Handle(), shown ? SW_SHOWNA : SW_HIDE);
}

void TfmQvDevLinkMain::Close() {
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void TfmQvDevLinkMain::ShowErrorDialog(std::string_view utf8) {
    tremblet::ShowErrorDialog(utf8);
}

void TfmQvDevLinkMain::ShowMessage(std::string_view utf8) {
    ShowPlainMessage(utf8);
}

void TfmQvDevLinkMain::FormCreate() {
    StartupEnd end = StartupEnd::kIdleAfterError;
    std::string error;
    try {
        end = RunStartup();
    } catch (const std::exception& escaped) {
        error = escaped.what();
    }
    // Start-up ends here, in one of three ways.
    switch (end) {
        case StartupEnd::kPolling:
            Timer1.SetEnabled(true);
            break;
        case StartupEnd::kCloseAtFirstTick:
            // The program cannot go on: the timer still starts, and its first tick closes
            // the window.
            state_.RequestClose();
            Timer1.SetEnabled(true);
            break;
        case StartupEnd::kIdleAfterError:
            // The window opens all the same and stays idle, with whatever start-up put on it,
            // until the user closes it. The timer never starts: nothing is polled.
            ShowErrorBox(error);
            break;
    }
}

TfmQvDevLinkMain::StartupEnd TfmQvDevLinkMain::RunStartup() {
    AppendVersionToTitle();

    // Values from the simulator are read with "." whatever the locale: the parser is
    // locale-independent, so there is no process-wide separator to set.
    SetStatusText("");

    const StartupPaths paths = ResolveSettingsPaths(ProgramSettings(), exePath_);
    FShakeFile = paths.shakeFile;
    if (!FileExists(FShakeFile)) {
        ShowPlainMessage("Shake file not found: " + AnsiToUtf8(FShakeFile));
        return StartupEnd::kCloseAtFirstTick;
    }

    if (const std::optional<DeviceLinkAddress> address =
            SetUpDeviceLinkAddress(ProgramSettings(), paths.confPath, OpenDialog1, hwnd_)) {
        IdUDPClient1.SetHost(address->host);
        IdUDPClient1.SetPort(address->port);
        IdUDPClient1.Activate();
    }

    const WeaponSettings weapons = ReadWeaponSettings(ProgramSettings(), exePath_);
    for (const std::string& line : weapons.log) {
        Memo1.AppendLine(line);
    }
    const PollSettings poll = ReadPollSettings(ProgramSettings(), kFastInterval);
    for (const std::string& line : poll.log) {
        Memo1.AppendLine(line);
    }
    state_.SetFastInterval(poll.fastInterval);
    Timer1.SetInterval(poll.fastInterval);

    std::array<std::optional<AnsiString>, kWeaponCount> weaponFiles;
    for (size_t i = 0; i < kWeaponCount; ++i) {
        if (weapons.weapons[i]) {
            weaponFiles[i] = weapons.weapons[i]->path;
        }
    }

    CapeConnection connection = ConnectCape(FShakeFile, *this, weaponFiles);
    state_.SetCape(std::move(connection.cape), connection.effect);
    for (size_t i = 0; i < kWeaponCount; ++i) {
        if (connection.weaponEffects[i]) {
            state_.SetWeapon(i, {*connection.weaponEffects[i], weapons.weapons[i]->level});
        }
    }
    return connection.closeRequested ? StartupEnd::kCloseAtFirstTick : StartupEnd::kPolling;
}

void TfmQvDevLinkMain::AppendVersionToTitle() {
    const AnsiString version = ReadFileVersion(exePath_);
    if (!version.empty()) {
        SetWindowTextW(hwnd_, (WindowText(hwnd_) + L". Ver: " + AnsiToWide(version)).c_str());
    }
}

void TfmQvDevLinkMain::FormDestroy() {
    CloseCape(state_.DetachCape(), *this);
}

void TfmQvDevLinkMain::Timer1Timer() {
    TakeArrivalsBeforeADeadline();
    state_.Timer1Timer(PollClock::now());
    AfterEvent();
}

bool TfmQvDevLinkMain::TakeArrivalsBeforeADeadline() {
    const std::optional<TimePoint> deadline = state_.Controller().Deadline();
    if (!deadline || *deadline > PollClock::now()) {
        return false;
    }
    // A loop held up (by a busy machine, say) may find the deadline passed with the answer
    // already on the socket and not yet announced: it is taken in before anything is decided.
    TakeArrivals();
    return true;
}

HANDLE TfmQvDevLinkMain::ArrivalEvent() const {
    return closing_ ? nullptr : IdUDPClient1.ArrivalEvent();
}

void TfmQvDevLinkMain::TakeArrivals() {
    if (closing_) {
        return;
    }
    Deliver(IdUDPClient1.TakeQueued());
}

void TfmQvDevLinkMain::Deliver(QueuedDatagrams queued) {
    if (queued.datagrams.empty() && queued.error == 0) {
        return;  // strangers' datagrams only, or taken in with an earlier look
    }
    state_.OnArrival({std::move(queued.datagrams), queued.error != 0}, PollClock::now());
    AfterEvent();
}

void TfmQvDevLinkMain::TakeAnnouncedArrivals() {
    if (closing_) {
        return;
    }
    QueuedDatagrams queued = IdUDPClient1.TakeQueued();
    // Each read that left datagrams behind posted a notice: one is enough, or the queue
    // fills with notices under a stream of datagrams and nothing else gets through.
    MSG notice;
    while (PeekMessageW(&notice, hwnd_, kArrivalMessage, kArrivalMessage, PM_REMOVE)) {
    }
    if (queued.more) {
        PostMessageW(hwnd_, kArrivalMessage, 0, 0);
    }
    Deliver(std::move(queued));
}

DWORD TfmQvDevLinkMain::MillisecondsToWaitEnd() const {
    const std::optional<TimePoint> deadline = state_.Controller().Deadline();
    if (closing_ || !deadline) {
        return INFINITE;
    }
    const auto left = *deadline - PollClock::now();
    if (left <= PollClock::duration::zero()) {
        return 0;
    }
    // Rounded up, so that the loop never wakes before the end and spins.
    return static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void TfmQvDevLinkMain::EndWaitIfDue() {
    if (closing_) {
        return;
    }
    if (!TakeArrivalsBeforeADeadline()) {
        return;
    }
    const TimePoint now = PollClock::now();
    if (const std::optional<TimePoint> deadline = state_.Controller().Deadline();
        deadline && *deadline <= now) {
        state_.OnWaitEnd(now);
        AfterEvent();
    }
}

void TfmQvDevLinkMain::EnterModalLoop() {
    if (modalLoops_++ == 0 && !closing_) {
        IdUDPClient1.NotifyArrivals(hwnd_, kArrivalMessage);
        AfterEvent();
    }
}

void TfmQvDevLinkMain::LeaveModalLoop() {
    if (modalLoops_ > 0 && --modalLoops_ == 0) {
        KillTimer(hwnd_, kIdWaitEndTimer);
        if (!closing_) {
            IdUDPClient1.SignalArrivals();
        }
    }
}

void TfmQvDevLinkMain::AfterEvent() {
    if (modalLoops_ == 0 || closing_) {
        return;
    }
    const DWORD left = MillisecondsToWaitEnd();
    if (left == INFINITE) {
        KillTimer(hwnd_, kIdWaitEndTimer);
    } else {
        // The system makes anything under 10 ms 10 ms: close enough while a window is dragged.
        SetTimer(hwnd_, kIdWaitEndTimer, std::max<DWORD>(left, USER_TIMER_MINIMUM), nullptr);
    }
}

void TfmQvDevLinkMain::ShowEscapedError(const char* message) {
    // The box runs its own loop: answers go on being played and waits end meanwhile.
    EnterModalLoop();
    ShowErrorBox(message);
    LeaveModalLoop();
}

void TfmQvDevLinkMain::BeginShutdown() noexcept {
    if (closing_) {
        return;
    }
    closing_ = true;
    try {
        Timer1.SetEnabled(false);
        KillTimer(hwnd_, kIdWaitEndTimer);
        IdUDPClient1.StopNotifications();
    } catch (const std::exception& error) {
        ShowErrorBox(error.what());
    }
}

void TfmQvDevLinkMain::CloseCapeOnce() noexcept {
    if (std::exchange(capeClosed_, true)) {
        return;
    }
    try {
        FormDestroy();
    } catch (const std::exception& error) {
        ShowErrorBox(error.what());
    }
}

LRESULT CALLBACK TfmQvDevLinkMain::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // The first message that carries the creation's argument: from here on every
        // message, WM_CREATE included, reaches the window object.
        auto* created = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* window = static_cast<TfmQvDevLinkMain*>(created->lpCreateParams);
        window->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto* window = reinterpret_cast<TfmQvDevLinkMain*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // An error that a handler lets through is shown, and the program goes on.
    try {
        return window->HandleMessage(message, wParam, lParam);
    } catch (const std::exception& error) {
        window->ShowEscapedError(error.what());
        return 0;
    }
}

LRESULT TfmQvDevLinkMain::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            CreateComponents();
            Layout();
            return 0;
        case WM_TIMER:
            if (closing_) {
                return 0;
            }
            if (wParam == Timer1.Id()) {
                Timer1Timer();
            } else if (wParam == kIdWaitEndTimer) {
                KillTimer(hwnd_, kIdWaitEndTimer);
                EndWaitIfDue();
                AfterEvent();
            }
            return 0;
        case kArrivalMessage:
            TakeAnnouncedArrivals();
            return 0;
        case WM_ENTERSIZEMOVE:
        case WM_ENTERMENULOOP:
            EnterModalLoop();
            return 0;
        case WM_EXITSIZEMOVE:
        case WM_EXITMENULOOP:
            LeaveModalLoop();
            return 0;
        case WM_SIZE:
            Layout();
            return 0;
        case WM_DRAWITEM:
            DrawLabel(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_SETFOCUS:
            SetFocus(Memo1.Handle());
            return 0;
        case WM_CLOSE:
            // Closing the main window ends the program; the window itself is destroyed
            // once the message loop is over. The quit goes first, so that the window closes
            // whatever fails after it; nothing still queued reaches the cape.
            PostQuitMessage(0);
            BeginShutdown();
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // Windows ends the process once this returns: the cape must not go on shaking.
            if (wParam) {
                BeginShutdown();
                CloseCapeOnce();
            }
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

}  // namespace tremblet

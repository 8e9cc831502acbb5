#include "ui/qvDevLinkMain.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "app/PilotSettingsFile.h"
#include "app/SettingsPaths.h"
#include "app/mrzUtils.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"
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

TfmQvDevLinkMain::TfmQvDevLinkMain(std::wstring exePath) : exePath_(std::move(exePath)) {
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
    if (!destroyed_) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        modalLoops_.Release(Memo1.Handle());
        DestroyWindow(hwnd_);
    }
}

void TfmQvDevLinkMain::CreateComponents() {
    windowFont_ = Font(L"Tahoma", Scale(kWindowFontHeight), false);
    statusFont_ = Font(L"Tahoma", Scale(kLabelFontHeight), false);
    levelFont_ = Font(L"Tahoma", Scale(kLabelFontHeight), true);
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(windowFont_.Handle()), FALSE);

    Timer1.Attach(hwnd_, kIdTimer1, [this](std::string_view text) { Memo1.AppendLine(text); });
    capeTestTimer_.Attach(hwnd_, kIdCapeTestTimer);
    AddCapeTestItem();
    waiter_.Attach(hwnd_, kArrivalMessage, kIdWaitEndTimer);

    // The weapon labels sit in the free band, shown only while their trigger is held.
    lbWeapon0.Create(hwnd_, kIdLbWeapon0, L"STATIC", SS_OWNERDRAW);
    lbWeapon0.SetText("Weapon 0");
    lbWeapon1.Create(hwnd_, kIdLbWeapon1, L"STATIC", SS_OWNERDRAW);
    lbWeapon1.SetText("Weapon 1");
    lbWeapon0.SetFont(levelFont_);
    lbWeapon1.SetFont(levelFont_);
    // Beside them, the engines' rumble and the gear's travel, shown while each plays.
    lbEngine.Create(hwnd_, kIdLbEngine, L"STATIC", SS_OWNERDRAW);
    lbEngine.SetText("Engine");
    lbEngine.SetFont(levelFont_);
    lbGear.Create(hwnd_, kIdLbGear, L"STATIC", SS_OWNERDRAW);
    lbGear.SetText("Gear");
    lbGear.SetFont(levelFont_);

    Label7.Create(hwnd_, kIdLabel7, L"STATIC", WS_VISIBLE | SS_OWNERDRAW);
    Label7.SetText("Shake Level:");
    Label7.SetFont(levelFont_);
    Label10.Create(hwnd_, kIdLabel10, L"STATIC", WS_VISIBLE | SS_OWNERDRAW);
    Label10.SetText("Label10");
    Label10.SetFont(statusFont_);
    label7Paint_.Attach(Label7.Handle());
    label10Paint_.Attach(Label10.Handle());

    Memo1.Create(hwnd_, kIdMemo1, L"EDIT",
                 WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL |
                     ES_AUTOHSCROLL | ES_WANTRETURN,
                 WS_EX_CLIENTEDGE);
    Memo1.SetFont(windowFont_);
    SendMessageW(Memo1.Handle(), EM_SETLIMITTEXT, 0, 0);
    // The log box's context menu and scroll bars run modal loops.
    modalLoops_.Guard(Memo1.Handle());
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
    lbEngine.Move(Scale(216), weaponTop, Scale(72), lineHeight);
    lbGear.Move(Scale(296), weaponTop, Scale(64), lineHeight);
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
    // The system's context goes back as it came: font, background mode and colour.
    HGDIOBJ old = SelectObject(dc, font);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, colour);
    const std::wstring text = WindowText(item.hwndItem);
    if (format & DT_WORDBREAK) {
        // Centre the wrapped block vertically as well.
        RECT block = area;
        DrawTextW(dc, text.c_str(), -1, &block, format | DT_CALCRECT);
        const int spare = (area.bottom - area.top) - (block.bottom - block.top);
        area.top += std::max(spare / 2, 0);
    }
    DrawTextW(dc, text.c_str(), -1, &area, format);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    SelectObject(dc, old);
}

void TfmQvDevLinkMain::SetStatusText(std::string_view text) {
    // Every tick with a reply sets the same text: only a new one needs the layout and paint.
    if (Label10.Text() == text) {
        return;
    }
    Label10.SetText(text);  // painted at the label's pace
    Layout();
}

void TfmQvDevLinkMain::SetLevelText(std::string_view text) {
    Label7.SetText(text);
}

void TfmQvDevLinkMain::SetWeaponShown(size_t weapon, bool shown) {
    Control& label = weapon == 0 ? lbWeapon0 : lbWeapon1;
    ShowWindow(label.Handle(), shown ? SW_SHOWNA : SW_HIDE);
}

void TfmQvDevLinkMain::SetEffectShown(ShownEffect effect, bool shown) {
    Control& label = effect == ShownEffect::kEngine ? lbEngine : lbGear;
    ShowWindow(label.Handle(), shown ? SW_SHOWNA : SW_HIDE);
}

void TfmQvDevLinkMain::AppendLogLine(std::string_view line) {
    Memo1.AppendLine(line);
}

void TfmQvDevLinkMain::Close() {
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void TfmQvDevLinkMain::ShowErrorDialog(std::string_view utf8) {
    if (sessionEnding_) {
        Memo1.AppendLine(utf8);
        return;
    }
    tremblet::ShowErrorDialog(utf8);
}

void TfmQvDevLinkMain::ShowMessage(std::string_view utf8) {
    if (sessionEnding_) {
        Memo1.AppendLine(utf8);
        return;
    }
    ShowPlainMessage(utf8);
}

void TfmQvDevLinkMain::AppendToTitle(std::wstring_view text) {
    SetWindowTextW(hwnd_, (WindowText(hwnd_) + std::wstring(text)).c_str());
}

void TfmQvDevLinkMain::ConnectTo(const DeviceLinkAddress& address) {
    IdUDPClient1.SetHost(address.host);
    IdUDPClient1.SetPort(address.port);
    IdUDPClient1.Activate();
}

void TfmQvDevLinkMain::SetFastInterval(unsigned milliseconds) {
    state_.SetFastInterval(milliseconds);
    Timer1.SetInterval(milliseconds);
}

void TfmQvDevLinkMain::TakeCape(CapeConnection connection, const WeaponSettings& weapons,
                                const ReadingEffectSettings& readings) {
    state_.SetCape(std::move(connection.cape),
                   connection.effectCreated ? std::optional(connection.effect) : std::nullopt);
    for (size_t i = 0; i < kWeaponCount; ++i) {
        if (connection.weaponEffects[i]) {
            state_.SetWeapon(i, {*connection.weaponEffects[i], weapons.weapons[i]->level});
        }
    }
    const ReadingEffects made = MadeReadingEffects(readings, connection.otherEffects);
    if (made.engine) {
        state_.SetEngine(*made.engine);
    }
    if (made.gear) {
        state_.SetGear(*made.gear);
    }
}

void TfmQvDevLinkMain::FormCreate() {
    const StartupSequence::Outcome startup = startup_.Run();
    // Start-up ends here, in one of four ways.
    switch (startup.end) {
        case StartupSequence::End::kEnded:
            // The window was closed, or the session ended, while a box or the chooser of
            // start-up was up: no timer starts, and no box may hold up the end.
            if (!startup.error.empty()) {
                Memo1.AppendLine(startup.error);
            }
            return;
        case StartupSequence::End::kPolling:
            Timer1.SetEnabled(true);
            polling_ = true;
            break;
        case StartupSequence::End::kCloseAtFirstTick:
            // The program cannot go on: the timer still starts, and its first tick closes
            // the window.
            state_.RequestClose();
            Timer1.SetEnabled(true);
            break;
        case StartupSequence::End::kIdleAfterError:
            // The window opens all the same and stays idle, with whatever start-up put on it,
            // until the user closes it. The timer never starts: nothing is polled.
            ShowErrorBox(startup.error);
            // The box gives only the system's code: the log says what is missing.
            if (startup.capeSoftwareMissing) {
                Memo1.AppendLine(kCapeSoftwareMissing);
            }
            break;
    }
    // The first thing wrong with the settings is what the pilot sees first; lines added
    // later scroll the log to its end again.
    Memo1.ShowFirstLine();
}

void TfmQvDevLinkMain::FormDestroy() {
    // A gun must not go on firing after the close; the shake stops with the close alone.
    state_.StopHeldGuns();
    CloseCape(state_.DetachCape(), *this);
}

void TfmQvDevLinkMain::Timer1Timer() {
    waiter_.TakeArrivalsBeforeADeadline();
    {
        const ModalLoopGuard::ControllerCall call(modalLoops_);
        state_.Timer1Timer(PollClock::now());
    }
    waiter_.AfterEvent();
}

void TfmQvDevLinkMain::Arrived(Arrival arrival, TimePoint now) {
    const ModalLoopGuard::ControllerCall call(modalLoops_);
    state_.OnArrival(std::move(arrival), now);
}

void TfmQvDevLinkMain::WaitEnded(TimePoint now) {
    const ModalLoopGuard::ControllerCall call(modalLoops_);
    state_.OnWaitEnd(now);
}

void TfmQvDevLinkMain::AddCapeTestItem() {
    // Below the system's own items, apart from them.
    if (HMENU menu = GetSystemMenu(hwnd_, FALSE)) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        // Not "&Settings...": the system's own "&Size" has the S.
        AppendMenuW(menu, MF_STRING, kIdSettingsCommand, L"S&ettings...");
        AppendMenuW(menu, MF_STRING | MF_GRAYED, kIdCapeTestCommand, L"&Test the cape");
    }
}

void TfmQvDevLinkMain::EnableCapeTestItem(bool enabled) {
    if (HMENU menu = GetSystemMenu(hwnd_, FALSE)) {
        EnableMenuItem(menu, kIdCapeTestCommand, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    }
}

bool TfmQvDevLinkMain::CapeTestAvailable() const {
    return polling_ && !closing_ && state_.CapeOpen();
}

void TfmQvDevLinkMain::StartCapeTest() {
    // The command can come without the menu (posted by another program), and the cape may
    // have gone since the menu opened: greyed or not, nothing to play is no test.
    if (!CapeTestAvailable()) {
        return;
    }
    std::optional<std::string> line;
    {
        const ModalLoopGuard::ControllerCall call(modalLoops_);
        line = state_.StartCapeTest(PollClock::now());
    }
    if (line) {
        Memo1.AppendLine(*line);
    }
    ArmCapeTestTimer();
}

void TfmQvDevLinkMain::CapeTestTimer() {
    capeTestTimer_.SetEnabled(false);
    {
        const ModalLoopGuard::ControllerCall call(modalLoops_);
        state_.CapeTestTimer(PollClock::now());
    }
    ArmCapeTestTimer();
}

void TfmQvDevLinkMain::ArmCapeTestTimer() {
    const std::optional<TimePoint> due = state_.Controller().CapeTestDue();
    if (!due || closing_) {
        capeTestTimer_.SetEnabled(false);
        return;
    }
    // A step held back behind a handler is due already: the timer's least, then again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - PollClock::now());
    capeTestTimer_.SetInterval(static_cast<unsigned>(std::max<long long>(left.count(), 1)));
    capeTestTimer_.SetEnabled(true);
}

void TfmQvDevLinkMain::OpenSettings() {
    // Start-up still decides what the program runs with; a closing window opens nothing.
    if (startup_.Running() || closing_) {
        return;
    }
    if (settingsDialog_.Handle()) {
        settingsDialog_.BringForward();
        return;
    }
    IniFile& file = ProgramSettings();
    SettingsDialog::Shown shown;
    shown.settings = ReadPilotSettings(file);
    shown.executableDir = ExecutableDirectory(exePath_);
    shown.confIni = file.ReadString("Main", "ConfIni");
    shown.address = Utf8ToWide(IdUDPClient1.Host() + ":" + std::to_string(IdUDPClient1.Port()));
    settingsDialog_.Open(hwnd_, std::move(shown));
}

std::string TfmQvDevLinkMain::ApplySettings(const PilotSettings& settings) {
    if (closing_) {
        return {};
    }
    // The cape first, the file after: the pilot feels the change at once.
    std::vector<std::string> lines;
    {
        const ModalLoopGuard::ControllerCall call(modalLoops_);
        lines = state_.ApplySettings(ResolvedForRun(settings, ExecutableDirectory(exePath_)),
                                     PollClock::now());
    }
    for (const std::string& line : lines) {
        Memo1.AppendLine(line);
    }
    IniFile& file = ProgramSettings();
    return WriteChangedSettings(file, ReadPilotSettings(file), settings);
}

void TfmQvDevLinkMain::TestEffect(SettingsEffect effect, int32_t level) {
    // As "Test the cape": the button may be pressed as the cape goes.
    if (!CanTestEffect(effect)) {
        return;
    }
    std::optional<std::string> line;
    {
        const ModalLoopGuard::ControllerCall call(modalLoops_);
        line = state_.StartEffectTest(effect, level, PollClock::now());
    }
    if (line) {
        Memo1.AppendLine(*line);
    }
    ArmCapeTestTimer();
}

bool TfmQvDevLinkMain::CanTestEffect(SettingsEffect effect) const {
    return polling_ && !closing_ && state_.CanTestEffect(effect);
}

bool TfmQvDevLinkMain::ChooseEffectFile(HWND dialog, const std::wstring& folder,
                                        std::wstring& file) {
    effectChooser_.SetFileName(file);
    effectChooser_.SetInitialFolder(folder);
    // The chooser runs its own loop: answers go on being played and waits end meanwhile.
    waiter_.EnterModalLoop();
    const bool chosen = effectChooser_.Execute(dialog);
    waiter_.LeaveModalLoop();
    if (chosen) {
        file = effectChooser_.FileName();
    }
    return chosen;
}

void TfmQvDevLinkMain::BeginShutdown() noexcept {
    if (closing_) {
        return;
    }
    closing_ = true;
    modalLoops_.Stop();
    // Events held back by a handler still running are dropped with everything after them.
    state_.Shutdown();
    try {
        Timer1.SetEnabled(false);
        capeTestTimer_.SetEnabled(false);
        waiter_.Stop();
    } catch (const std::exception& error) {
        ReportClosingError(error.what());
    }
}

void TfmQvDevLinkMain::DestroyForTheClose() noexcept {
    // Whatever modal loop runs now ends with the window: a menu of this thread is ended first
    // (destroyed under it, its loop would wait on), a move, a size, a scroll bar or a box
    // of the window's ends with it, and the program's loop ends once the window is gone even
    // when such a loop has taken the quit message.
    EndMenu();
    DestroyWindow(hwnd_);
}

void TfmQvDevLinkMain::CloseCapeOnce() noexcept {
    if (std::exchange(capeClosed_, true)) {
        return;
    }
    try {
        FormDestroy();
    } catch (const std::exception& error) {
        ReportClosingError(error.what());
    }
}

void TfmQvDevLinkMain::BringToFront() {
    if (IsIconic(hwnd_)) {
        ShowWindow(hwnd_, SW_RESTORE);
    }
    HWND target = GetLastActivePopup(hwnd_);
    // A box of start-up has no owner, and the main window is not shown yet: the box is
    // found among the thread's windows.
    if (!IsWindowVisible(target) || !IsWindowEnabled(target)) {
        if (HWND box = StartupSequence::OpenBox(hwnd_)) {
            target = box;
        }
    }
    SetForegroundWindow(target);
}

void TfmQvDevLinkMain::ReportClosingError(const char* message) noexcept {
    try {
        if (sessionEnding_) {
            Memo1.AppendLine(message);
        } else {
            ShowErrorBox(message);
        }
    } catch (const std::exception&) {
        // Nothing is left to report it with.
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
        window->modalLoops_.ShowEscapedError(error.what());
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
                // A handler's cape call that dispatches the tick holds it back anyway.
                if (!state_.Handling()) {
                    waiter_.NotePostedMessage(hwnd_, message, wParam);
                }
                Timer1Timer();
            } else if (wParam == capeTestTimer_.Id()) {
                CapeTestTimer();
            } else {
                waiter_.HandleMessage(message, wParam);
            }
            return 0;
        case kArrivalMessage:
            waiter_.HandleMessage(message, wParam);
            return 0;
        case WM_ENTERSIZEMOVE:
        case WM_ENTERMENULOOP:
            waiter_.EnterModalLoop();
            return 0;
        case WM_EXITSIZEMOVE:
        case WM_EXITMENULOOP:
            waiter_.LeaveModalLoop();
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == kIdCapeTestCommand) {
                StartCapeTest();
                return 0;
            }
            if ((wParam & 0xFFF0) == kIdSettingsCommand) {
                OpenSettings();
                return 0;
            }
            return modalLoops_.Run(hwnd_, &DefWindowProcW, message, wParam, lParam);
        case WM_INITMENUPOPUP:
            // The window menu opens: the item follows the cape, which may have gone or come
            // since the start.
            if (HIWORD(lParam)) {
                EnableCapeTestItem(CapeTestAvailable());
            }
            return DefWindowProcW(hwnd_, message, wParam, lParam);
        case WM_CONTEXTMENU:
        case WM_NCLBUTTONDOWN:
            return modalLoops_.Run(hwnd_, &DefWindowProcW, message, wParam, lParam);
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
            if (startup_.Running()) {
                // Start-up stops at its next step; the window, never shown, goes with the
                // program.
                startup_.Close();
                BeginShutdown();
                return 0;
            }
            DestroyForTheClose();
            return 0;
        case WM_DESTROY:
            // FormDestroy at once: a modal loop that runs on after the window has gone must
            // not hold the cape playing. The quit goes first, so that a box shown now ("Failed
            // qvClose") ends at once instead of holding up the end.
            BeginShutdown();
            PostQuitMessage(0);
            CloseCapeOnce();
            return 0;
        case WM_NCDESTROY:
            destroyed_ = true;
            return DefWindowProcW(hwnd_, message, wParam, lParam);
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // At logoff Windows ends the process once this returns: the cape must not go on
            // shaking, and no box may hold up the end of the session.
            if (wParam) {
                sessionEnding_ = true;
                BeginShutdown();
                CloseCapeOnce();
                // The Restart Manager asks the program to close itself: it is not ended.
                const bool closeApp = (lParam & ENDSESSION_CLOSEAPP) != 0;
                if (startup_.Running()) {
                    startup_.EndSession(closeApp);
                } else if (closeApp) {
                    DestroyForTheClose();
                }
            }
            return 0;
        default:
            // A later start of the program asks this one to the front instead of running.
            if (const std::optional<LRESULT> answer =
                    ProgramInstance::AnswerLaterStart(message, *this)) {
                return *answer;
            }
            return DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

}  // namespace tremblet

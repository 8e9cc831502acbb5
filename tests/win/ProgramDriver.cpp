/*
 * Works another process from outside with window messages, window enumeration and its process
 * handle. Start must come first: its process ID is what TopWindows filters by, and both MainWindow
 * and WaitBox poll TopWindows through WaitFor until something turns up or the time is up. Actions
 * that may open a box are posted, so that the test stays free to find and answer it, while texts
 * are fetched synchronously with a time limit. The destructor ends a program that is still
 * running.
 */
#include "tests/win/ProgramDriver.h"

#include <thread>

#include "platform/Text.h"
#include "ui/ControlIds.h"

namespace tremblet::testing {

std::string TextOf(HWND hwnd) {
    wchar_t text[4096] = {};
    DWORD_PTR ignored = 0;
    // WM_GETTEXT is sent directly because GetWindowText does not fetch a control's text from
    // another process. A hung program holds the test up for 2 s at most, and the zeroed buffer
    // then gives an empty string.
    SendMessageTimeoutW(hwnd, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 2000, &ignored);
    return WideToUtf8(text);
}

std::wstring WindowsPath(const std::string& unixPath) {
    // "/tmp/a.ini" becomes "Z:\tmp\a.ini".
    std::wstring path = L"Z:" + Utf8ToWide(unixPath);
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

GUITHREADINFO GuiThreadInfo(DWORD thread) {
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless cbSize is set. After a failure the caller sees null windows
    // and no flags.
    info.cbSize = sizeof info;
    GetGUIThreadInfo(thread, &info);
    return info;
}

HWND FileNameField(HWND dialog) {
    HWND comboEx = GetDlgItem(dialog, 0x47C);
    // Each step is guarded because FindWindowExW with a null parent searches the desktop's
    // children and could find a window that has nothing to do with this dialog.
    HWND combo = comboEx ? FindWindowExW(comboEx, nullptr, L"ComboBox", nullptr) : nullptr;
    return combo ? FindWindowExW(combo, nullptr, L"Edit", nullptr) : nullptr;
}

DWORD RunAndWait(std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, so it gets the function's own copy, not a
    // constant.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return GetLastError();
    }
    WaitForSingleObject(process.hProcess, 30000);
    // A program still running after the 30 s gives STILL_ACTIVE (259) here and is not ended.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it runs at least once even with a timeout of
    // zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

ProgramDriver::~ProgramDriver() {
    if (process_.hProcess) {
        if (Running()) {
            // The exit code 99 marks a program ended by the driver. The wait lets it go before the
            // handles are closed.
            TerminateProcess(process_.hProcess, 99);
            WaitForSingleObject(process_.hProcess, 5000);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
}

void ProgramDriver::Start(const std::wstring& exe, const std::wstring& arguments) {
    // The quotes keep a path with spaces together as the program's first argument.
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!arguments.empty()) {
        commandLine += L" " + arguments;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_)) {
        throw std::runtime_error("CreateProcess failed: " + std::to_string(GetLastError()));
    }
}

bool ProgramDriver::Running() const {
    // WAIT_TIMEOUT on a wait of zero means that the process has not ended. Before Start the handle
    // is null and the answer is false.
    return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

std::vector<HWND> ProgramDriver::TopWindows(const wchar_t* className, bool visibleOnly) const {
    // The callback is a lambda without captures, as a Win32 callback must be, so the filter and
    // the results travel through its LPARAM.
    struct Search {
        DWORD pid;
        const wchar_t* className;
        bool visibleOnly;
        std::vector<HWND> found;
    } search{process_.dwProcessId, className, visibleOnly, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM param) CALLBACK -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            wchar_t name[64] = {};
            GetClassNameW(hwnd, name, 64);
            if (pid == s.pid && lstrcmpW(name, s.className) == 0 &&
                (!s.visibleOnly || IsWindowVisible(hwnd))) {
                s.found.push_back(hwnd);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ProgramDriver::MainWindow(std::chrono::milliseconds timeout) {
    // The handle found earlier is kept while it is a window, even a hidden one; once it is
    // destroyed the search starts again.
    if (main_ && IsWindow(main_)) {
        return main_;
    }
    WaitFor(
        [&] {
            const auto found = TopWindows(kMainWindowClass);
            main_ = found.empty() ? nullptr : found.front();
            return main_ != nullptr;
        },
        timeout);
    return main_;
}

HWND ProgramDriver::HiddenMainWindow() {
    // Looks once, without waiting, and leaves main_ alone, so that MainWindow still waits for a
    // visible window.
    const auto found = TopWindows(kMainWindowClass, false);
    return found.empty() ? nullptr : found.front();
}

std::string ProgramDriver::ControlText(int id) {
    HWND control = GetDlgItem(MainWindow(), id);
    return control ? TextOf(control) : std::string("(no control)");
}

RECT ProgramDriver::ControlRect(int id) {
    HWND control = GetDlgItem(MainWindow(), id);
    RECT rect{};
    GetWindowRect(control, &rect);
    // GetWindowRect gives screen coordinates. The RECT is mapped as two points, its top left and
    // bottom right corners.
    MapWindowPoints(HWND_DESKTOP, MainWindow(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::optional<Box> ProgramDriver::WaitBox(std::chrono::milliseconds timeout) {
    HWND found = nullptr;
    WaitFor(
        [&] {
            const auto boxes = TopWindows(L"#32770");
            found = boxes.empty() ? nullptr : boxes.front();
            return found != nullptr;
        },
        timeout);
    if (!found) {
        return std::nullopt;
    }
    Box box;
    box.hwnd = found;
    box.caption = TextOf(found);
    // The message is the static with ID 0xFFFF in a message box.
    if (HWND message = GetDlgItem(found, 0xFFFF)) {
        box.text = TextOf(message);
    }
    EnumChildWindows(
        found,
        [](HWND child, LPARAM param) CALLBACK -> BOOL {
            wchar_t name[32] = {};
            GetClassNameW(child, name, 32);
            // Hidden buttons are left out, so the list holds what a person could press.
            if (lstrcmpiW(name, L"Button") == 0 && IsWindowVisible(child)) {
                reinterpret_cast<Box*>(param)->buttons.push_back(TextOf(child));
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&box));
    return box;
}

void ProgramDriver::Press(const Box& box, int buttonId) {
    // Posted, not sent: a send would return only after the handler, which may itself open another
    // box that the test has to answer.
    PostMessageW(box.hwnd, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box.hwnd, buttonId)));
    // A box that is only hidden counts as gone too. After 5 s this returns without reporting that
    // the box is still there.
    WaitFor([&] { return !IsWindow(box.hwnd) || !IsWindowVisible(box.hwnd); }, 5s);
}

void ProgramDriver::AnswerChooser(const Box& box, const std::wstring& name) {
    if (name.empty()) {
        Press(box, IDCANCEL);
        return;
    }
    // Sent, so the name is in the field before the posted IDOK is handled.
    SendMessageW(FileNameField(box.hwnd), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    Press(box, IDOK);
}

void ProgramDriver::CloseMainWindow() {
    PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
}

DWORD ProgramDriver::WindowThreadId() {
    HWND window = MainWindow();
    return window ? GetWindowThreadProcessId(window, nullptr) : 0;
}

void ProgramDriver::Terminate() {
    // The process handle stays open, so Running and WaitExit still work afterwards; WaitExit then
    // gives 1.
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 5000);
}

std::optional<DWORD> ProgramDriver::WaitExit(std::chrono::milliseconds timeout) {
    // A wait that fails, as with no program started, gives nothing, just like one that runs out of
    // time.
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

}  // namespace tremblet::testing

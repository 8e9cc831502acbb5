// Drives qvDevLink.exe from a test the way a person would: starts it, finds its windows,
// reads what they show, answers its boxes and closes it.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tremblet::testing {

using namespace std::chrono_literals;

// A message box or dialog of the program's: class #32770.
struct Box {
    HWND hwnd = nullptr;
    std::string caption;               // UTF-8
    std::string text;                  // the message, UTF-8
    std::vector<std::string> buttons;  // button texts, UTF-8
};

// Text of another process's window, UTF-8 (WM_GETTEXT, which crosses processes).
std::string TextOf(HWND hwnd);

// "Z:" + the path with backslashes: how Wine sees a Unix path.
std::wstring WindowsPath(const std::string& unixPath);

// The file-name field of a file chooser (an Edit in a ComboBox in the ComboBoxEx32 of ID
// 0x47C), or nullptr when the dialog is no file chooser.
HWND FileNameField(HWND dialog);

// What the system says of another thread's windows: its modal loops (flags), the capture.
GUITHREADINFO GuiThreadInfo(DWORD thread);

// Polls until the condition holds or the time is up; returns whether it held.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Runs a Windows program of the prefix (regsvr32, say) and waits up to 30 s for it: its exit
// code, or the error of a start that failed.
DWORD RunAndWait(std::wstring commandLine);

class ProgramDriver {
public:
    ProgramDriver() = default;
    ~ProgramDriver();
    ProgramDriver(const ProgramDriver&) = delete;
    ProgramDriver& operator=(const ProgramDriver&) = delete;

    // Starts the program; the environment of this process is passed on.
    void Start(const std::wstring& exe, const std::wstring& arguments);

    bool Running() const;
    DWORD ProcessId() const { return process_.dwProcessId; }
    // The thread that owns the main window and runs the message loop.
    DWORD WindowThreadId();

    // The program's main window, once it is on the screen.
    HWND MainWindow(std::chrono::milliseconds timeout = 10s);
    // The main window while start-up runs, before it is shown: it gets the session's
    // messages as any other top-level window.
    HWND HiddenMainWindow();
    std::string ControlText(int id);
    RECT ControlRect(int id);  // in the main window's client coordinates

    // The next box the program shows, if one comes within the time.
    std::optional<Box> WaitBox(std::chrono::milliseconds timeout = 10s);
    // Presses a box's button by its ID and waits for the box to go.
    void Press(const Box& box, int buttonId);
    // The file chooser answered as a person would: the name typed into its file-name field
    // and Open pressed; with no name, Cancel pressed.
    void AnswerChooser(const Box& box, const std::wstring& name);

    void CloseMainWindow();
    // Ends the process at once, as Windows does after WM_ENDSESSION, and waits for it to go.
    void Terminate();
    // The exit code, or nothing if the program is still running after the time.
    std::optional<DWORD> WaitExit(std::chrono::milliseconds timeout = 10s);

    // The program's top-level windows of the class, shown ones only unless visibleOnly is off.
    std::vector<HWND> TopWindows(const wchar_t* className, bool visibleOnly = true) const;

private:
    PROCESS_INFORMATION process_{};
    HWND main_ = nullptr;
};

}  // namespace tremblet::testing

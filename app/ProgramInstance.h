// The program's claim to be the one running in this user session, so that two starts do not
// drive one cape: a named mutex in the session's namespace, owned for as long as the object
// lives (and given up by the system when the process ends, however it ends). A later start
// asks the running program's main window to the front and ends; it waits for one that is
// closing and then runs itself.
#pragma once

#include <windows.h>

#include <optional>

namespace tremblet {

// What a later start does after asking the running program to the front.
enum class LaterStart {
    kBroughtToFront,  // the running program came to the front: this start ends
    kRun,             // the running program ended meanwhile: this start runs
    kUnreachable,     // it did not answer (hung, or elevated and not letting the message in)
};

// The text of the box a start shows when the running program cannot be reached.
inline constexpr const char* kAlreadyRunning = "Tremblet is already running.";

class ProgramInstance {
public:
    // What the running program's main window does for a later start.
    class MainWindow {
    public:
        // Closing: the later start waits for the end and then runs.
        virtual bool Closing() const = 0;
        // Restored if minimised, then in front (its box or dialog, when one is open over it
        // or on its own).
        virtual void BringToFront() = 0;

    protected:
        ~MainWindow() = default;
    };

    ProgramInstance();
    ~ProgramInstance();
    ProgramInstance(const ProgramInstance&) = delete;
    ProgramInstance& operator=(const ProgramInstance&) = delete;

    // False when another start of the program in this session holds the claim.
    bool IsFirst() const { return first_; }

    // What a start that found the claim held does: finds the running program's main window
    // (of the class given; waiting for one still being made), lets its process take the
    // foreground and asks it to the front. A program that is closing, does not answer or has
    // no window is waited for up to about 10 s; one whose claim this start could not even
    // open (another elevation) and that refuses the message is not.
    LaterStart AskFirstToFront(const wchar_t* windowClass);

    // The running program: lets a later start's message in to its main window from a program
    // of lower integrity (UIPI): one started without elevation while this one runs elevated.
    // Nothing where the system has no filter.
    static void LetLaterStartsIn(HWND window);
    // The main window's answer to a later start's message, which it hands here; none for any
    // other message.
    static std::optional<LRESULT> AnswerLaterStart(UINT message, MainWindow& window);

private:
    // Waits up to the time for the program holding the claim to end; true, and the claim is
    // this one's, once it has.
    bool WaitForFirstToEnd(DWORD milliseconds);
    // False when the claim could not be opened (a program of another elevation holds it):
    // its end cannot be waited for.
    bool CanWait() const { return mutex_ != nullptr; }

    HANDLE mutex_ = nullptr;
    bool first_ = true;
    bool owned_ = false;  // this thread owns the mutex
};

}  // namespace tremblet

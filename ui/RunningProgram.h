// A later start of the program and the window of the one already running: the later start
// asks that window to the front and ends, so that one program drives the cape; it waits for
// one that is closing and then runs itself.
#pragma once

#include <windows.h>

#include <functional>

namespace tremblet {

// The message a later start sends the running program's main window.
UINT BringToFrontMessage();
// The main window's answer to it while it is closing; any other answer means it came to the
// front.
inline constexpr LRESULT kClosingAnswer = 2;

enum class LaterStart {
    kBroughtToFront,  // the running program came to the front: this start ends
    kRun,             // the running program ended meanwhile: this start runs
    kUnreachable,     // it did not answer (hung, or elevated and not letting the message in)
};

// What a start that found the claim held does: finds the running program's main window
// (waiting for one still being made), lets its process take the foreground and asks it to the
// front. A program that is closing, does not answer or has no window is waited for up to about
// 10 s through waitForEnd (ProgramInstance::WaitForFirstToEnd: true once it has ended); canWait
// is false when this start could not open the claim at all (ProgramInstance::CanWait).
LaterStart AskRunningProgramToFront(bool canWait, const std::function<bool(DWORD)>& waitForEnd);

// The text of the box a start shows when the running program cannot be reached.
inline constexpr const char* kAlreadyRunning = "Tremblet is already running.";

// Lets a later start's message in from a program of lower integrity (UIPI): one started
// without elevation while this one runs elevated. Nothing where the system has no filter.
void AllowBringToFrontMessage(HWND window);

// What the main window does on that message: restored if minimised, then in front (its box
// or dialog, when one is open over it or on its own).
void BringWindowToFront(HWND window);

}  // namespace tremblet

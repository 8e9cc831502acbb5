// A later start of the program and the window of the one already running: the later start
// asks that window to the front and ends, so that one program drives the cape.
#pragma once

#include <windows.h>

namespace tremblet {

// The message a later start posts to the running program's main window.
UINT BringToFrontMessage();

// Finds the running program's main window (waiting a few seconds for one that is still being
// made), lets its process take the foreground and posts it BringToFrontMessage. False when no
// window was found.
bool AskRunningProgramToFront();

// What the main window does on that message: restored if minimised, then in front (its box
// or dialog, when one is open over it).
void BringWindowToFront(HWND window);

}  // namespace tremblet

// Small Win32 look-ups that several parts of the program need, each written once.
#pragma once

#include <windows.h>

#include <string>

namespace tremblet {

// The running executable's full path as the system reports it, whole.
std::wstring ExecutablePath();

// The screen's dots per inch (96 when the system reports none): the window and the boxes
// scale their layout by it.
int ScreenDpi();

// A window's whole text, as the system holds it.
std::wstring WindowText(HWND window);

}  // namespace tremblet

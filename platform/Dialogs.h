// The program's three kinds of box. Texts come in as UTF-8 and go to the wide-character
// functions, so Cyrillic reads correctly whatever the ANSI code page is. Each box is modal
// to the thread's active window and ends at once when a quit message is pending, as the
// system's own dialogs do.
#pragma once

#include <string>
#include <string_view>

namespace tremblet {

// Control IDs, so that automation can read a box and press its button.
inline constexpr int kDialogTextId = 0xFFFF;  // the static that holds the text, as in MessageBox
inline constexpr int kDialogIconId = 0x14;

// The executable's file name up to its first ".", every character after the first in lower
// case: "qvdevlink" for qvDevLink.exe.
std::string ApplicationTitle();
std::string ApplicationTitleOf(std::string_view exePath);

// The text, no icon, one button "OK" (IDOK), the application title as caption; centred on
// the screen. Returns the ID that ended the box: IDOK, IDCANCEL for Escape or the close box,
// 0 for a pending quit.
int ShowPlainMessage(std::string_view text);

// The text, the error icon, the caption "Error", one button "&Abort" (IDABORT); centred on
// the screen. Returns as ShowPlainMessage does.
int ShowErrorDialog(std::string_view text);

// An error that no handler caught: the system message box with the error icon, one OK
// button and the application title as caption.
void ShowErrorBox(std::string_view message);
// The message as the error box shows it: a "." is added unless the message is empty or
// ends in a character whose code is "."'s or lower.
std::string ErrorBoxText(std::string_view message);

}  // namespace tremblet

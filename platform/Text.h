// The program's two kinds of text, and every conversion between them.
//
// - UTF-8, in std::string and std::string_view: everything the user reads (the boxes, the
//   labels, the log, error messages) and the DeviceLink texts, which are ASCII.
// - UTF-16, in std::wstring and std::wstring_view: paths and the values of the settings
//   files, whole, as the wide ("W") functions of the system give and take them. A path never
//   passes the ANSI code page, so a folder named in any script works on every Windows.
//
// The ANSI code page is met at two edges only: a settings file that the system keeps in it
// (see IniFile), and the host name that goes to Winsock's ANSI look-up. This header is
// portable: the portable path rules use std::wstring too.
#pragma once

#include <string>
#include <string_view>

namespace tremblet {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// The text in the system's ANSI code page, as an "A" function would take it, and back.
std::string WideToAnsi(std::wstring_view wide);
std::wstring AnsiToWide(std::string_view ansi);
// The text of a file after its UTF-8 byte order mark: each line taken as UTF-8 when it is valid
// UTF-8, else through the ANSI code page (as the profile functions wrote it).
std::wstring MarkedUtf8ToWide(std::string_view text);
// True when every character has an exact form in the ANSI code page: no "?" and no
// look-alike ("best fit") would take its place.
bool FitsAnsiCodePage(std::wstring_view wide);

}  // namespace tremblet

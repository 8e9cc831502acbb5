// The program's two kinds of text, and every conversion between them and Windows' UTF-16.
//
// - UTF-8, in std::string and std::string_view: everything the user reads (the boxes, the
//   labels, the log, error messages) and the DeviceLink texts, which are ASCII.
// - The system's ANSI code page, in AnsiString and AnsiStringView: what the profile functions
//   read and write, paths, FShakeFile, the version value. The program calls the ANSI ("A")
//   functions with these as they are, as the settings files and the cape SDK expect.
//
// The two are different types, so handing one where the other belongs does not compile;
// only a literal (ASCII) is taken by both. UTF-16 exists only at the call into a wide
// Windows function. This header is portable: the portable path rules use AnsiString too.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace tremblet {

struct AnsiCharTraits : std::char_traits<char> {};
using AnsiString = std::basic_string<char, AnsiCharTraits>;
using AnsiStringView = std::basic_string_view<char, AnsiCharTraits>;

// The bytes as they are, for logs and test messages.
inline std::ostream& operator<<(std::ostream& out, AnsiStringView text) {
    return out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// ASCII text (digits, host names) has the same bytes in UTF-8 and in every ANSI code page:
// these only change its type.
inline AnsiString AsciiToAnsi(std::string_view ascii) {
    return AnsiString(ascii.data(), ascii.size());
}
inline std::string AnsiToAscii(AnsiStringView ansi) {
    return std::string(ansi.data(), ansi.size());
}

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
std::wstring AnsiToWide(AnsiStringView ansi);
std::string AnsiToUtf8(AnsiStringView ansi);

}  // namespace tremblet

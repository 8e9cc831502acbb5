// How the bytes of a settings file are to be taken. Windows' profile functions know two
// encodings only: UTF-16 LE with its byte order mark, and the ANSI code page for every other
// file. A file saved as UTF-8 (Notepad's default since Windows 10 1903) is read through the
// code page, its non-ASCII letters garbled, and a UTF-8 byte order mark becomes part of the
// first line, so that a "[Main]" there is lost. Portable: no Windows headers.
#pragma once

#include <string_view>

namespace tremblet {

enum class SettingsEncoding {
    kUtf16,         // begins with the UTF-16 LE byte order mark: as the system reads it
    kUtf8WithMark,  // begins with the UTF-8 byte order mark
    kUtf8,          // no mark, bytes above 127, all of them valid UTF-8
    kAnsi,          // anything else: ASCII only, or bytes that are no valid UTF-8
};

// True when the bytes are valid UTF-8 as Windows takes it with MB_ERR_INVALID_CHARS: no
// stray or missing continuation byte, no overlong form, no surrogate, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// The encoding a settings file's bytes are in, decided on those bytes alone.
SettingsEncoding SettingsEncodingOf(std::string_view bytes);

}  // namespace tremblet

// How the bytes of a settings file are to be taken. Windows' profile functions know two
// encodings only: UTF-16 LE with its byte order mark, and the ANSI code page for every other
// file. A file saved as UTF-8 (Notepad's default since Windows 10 1903) is read through the
// code page, its non-ASCII letters garbled, and a UTF-8 byte order mark becomes part of the
// first line, so that a "[Main]" there is lost. Portable: no Windows headers.
#pragma once

#include <string_view>
#include <vector>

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

// A run of whole lines of a settings text and how its bytes are to be read.
struct TextPiece {
    std::string_view bytes;
    bool utf8 = true;  // false: the ANSI code page's
    bool operator==(const TextPiece&) const = default;
};

// The text of a file after its UTF-8 byte order mark, cut into runs of lines (each with its
// line break). The profile functions take such a file as ANSI, so an older program (or the
// pilot's tool) may have written lines into it in the code page: a line that is valid UTF-8 is
// read as UTF-8, any other as ANSI. Neighbouring lines of the same kind make one run.
std::vector<TextPiece> LinesByEncoding(std::string_view text);

// True when a line of the bytes is the header of the named section (ASCII): "[" and "]"
// around the name, blanks allowed around each and case ignored, as the profile functions
// match it. A UTF-8 byte order mark before the first line is no part of it.
bool HasSection(std::string_view bytes, std::string_view name);

}  // namespace tremblet

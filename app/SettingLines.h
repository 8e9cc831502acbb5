// The log box's lines about the program's settings. Each says first what it is about and what
// the program does, so that it shows its point in the box at the window's width; a value or a
// path from the file, which may run past the box's edge, comes after. Portable: no Windows
// headers. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tremblet {

// A number setting that is not a whole number in its range, and the value used instead:
// "EngineRpm: 3000 used, "fast" is not a whole number 500-20000".
std::string NotAWholeNumberLine(std::string_view key, std::string_view valueUtf8, int64_t low,
                                int64_t high, int64_t used);

// An effect whose file does not exist, left off:
// "Weapon 0 off (Weapon0Eff), file not found: C:\Games\guns.qve".
std::string FileNotFoundLine(std::string_view label, std::string_view key,
                             std::string_view pathUtf8);

// A settings file in UTF-8 that could not be rewritten, and why:
// "Settings file left in UTF-8 (read-only): C:\Games\qvDevLink.ini".
std::string LeftInUtf8Line(std::string_view reason, std::string_view pathUtf8);

}  // namespace tremblet

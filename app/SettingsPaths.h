// Path rules for the two settings files. Portable text functions: no Windows headers, so
// that the rules run and are tested natively. Paths are ANSI texts; "\" and ":" end a
// directory or drive part ("/" does not), as in the program's own file names.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Text.h"

namespace tremblet {

// The part of a path up to and including its last "\" or ":", whichever comes later;
// empty when it has neither.
AnsiString ExecutableDirectory(AnsiStringView path);

// The path with its extension replaced: the extension begins at the last "." after the
// last "\" or ":"; a file name without one gets the extension appended.
AnsiString ChangeFileExtension(AnsiStringView path, AnsiStringView extension);

// True when the path holds a "\" or a ":", so it does not name a bare file.
bool HasDirectoryPart(AnsiStringView path);

// The program settings file: the first command-line argument, used unchanged, when there
// is one; otherwise the executable's path with the extension ".ini".
AnsiString ProgramSettingsPath(AnsiStringView firstArgument, AnsiStringView executablePath);

// An effect file named in the program settings: one without a directory part lies beside the
// executable ("" gives the executable's folder itself).
AnsiString EffectFilePath(AnsiStringView setting, AnsiStringView executablePath);

// The level a weapon's effect plays at: a whole number from 2 to 100, in plain digits (the
// profile functions have taken the blanks around it off). Anything else: none.
std::optional<int32_t> ParseWeaponLevel(AnsiStringView text);

// The fast poll's interval in milliseconds: a whole number from 10 to 50, in plain digits.
// Anything else: none.
std::optional<unsigned> ParsePollInterval(AnsiStringView text);

// The first argument after the program name in a raw command line. Arguments are separated
// by blanks (any character up to and including the space); a double quote starts or ends a
// quoted stretch in which blanks belong to the argument, and the quotes themselves are
// dropped; a pair of double quotes at the start of an argument is skipped. Empty when there
// is no argument.
AnsiString FirstCommandLineArgument(AnsiStringView commandLine);

}  // namespace tremblet

// Path rules for the two settings files. Portable text functions: no Windows headers, so
// that the rules run and are tested natively. Paths are whole UTF-16 texts, as the system's
// wide functions give them, and are split on whole characters: "\" and ":" end a directory
// or drive part ("/" does not), and no other character holds either of them.
#pragma once

#include <cstdint>
#include <optional>

#include <string>
#include <string_view>

namespace tremblet {

// The part of a path up to and including its last "\" or ":", whichever comes later;
// empty when it has neither.
std::wstring ExecutableDirectory(std::wstring_view path);

// The path with its extension replaced: the extension begins at the last "." after the
// last "\" or ":"; a file name without one gets the extension appended.
std::wstring ChangeFileExtension(std::wstring_view path, std::wstring_view extension);

// True when the path holds a "\" or a ":", so it does not name a bare file.
bool HasDirectoryPart(std::wstring_view path);

// The program settings file: the first command-line argument, used unchanged, when there
// is one; otherwise the executable's path with the extension ".ini".
std::wstring ProgramSettingsPath(std::wstring_view firstArgument, std::wstring_view executablePath);

// An effect file named in the program settings: one without a directory part lies beside the
// executable ("" gives the executable's folder itself).
std::wstring EffectFilePath(std::wstring_view setting, std::wstring_view executablePath);

// A whole number from low to high, in plain digits (the profile functions have taken the blanks
// around it off). Anything else: none.
std::optional<int32_t> WholeNumberFrom(std::wstring_view text, int32_t low, int32_t high);

// The level a weapon's effect plays at: a whole number from 2 to 100, in plain digits (the
// profile functions have taken the blanks around it off). Anything else: none.
std::optional<int32_t> ParseWeaponLevel(std::wstring_view text);

// The fast poll's interval in milliseconds: a whole number from 10 to 50, in plain digits.
// Anything else: none.
std::optional<unsigned> ParsePollInterval(std::wstring_view text);

// The shake's gain in percent: a whole number from 10 to 400, in plain digits. Anything
// else: none.
std::optional<int32_t> ParseShakeGain(std::wstring_view text);

// An on/off setting: "1" on, "0" off. Anything else: none.
std::optional<bool> ParseSwitch(std::wstring_view text);

// The first argument after the program name in the command line as the system holds it
// (GetCommandLineW). Arguments are separated
// by blanks (any character up to and including the space); a double quote starts or ends a
// quoted stretch in which blanks belong to the argument, and the quotes themselves are
// dropped; a pair of double quotes at the start of an argument is skipped. Empty when there
// is no argument.
std::wstring FirstCommandLineArgument(std::wstring_view commandLine);

}  // namespace tremblet

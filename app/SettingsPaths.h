// Path rules for the two settings files. Portable text functions: no Windows headers, so
// that the rules run and are tested natively. Paths are ANSI texts; "\" and ":" end a
// directory or drive part ("/" does not), as in the program's own file names.
#pragma once

#include <string>
#include <string_view>

namespace tremblet {

// The part of a path up to and including its last "\" or ":", whichever comes later;
// empty when it has neither.
std::string ExecutableDirectory(std::string_view path);

// The path with its extension replaced: the extension begins at the last "." after the
// last "\" or ":"; a file name without one gets the extension appended.
std::string ChangeFileExtension(std::string_view path, std::string_view extension);

// True when the path holds a "\" or a ":", so it does not name a bare file.
bool HasDirectoryPart(std::string_view path);

// The program settings file: the first command-line argument, used unchanged, when there
// is one; otherwise the executable's path with the extension ".ini".
std::string ProgramSettingsPath(std::string_view firstArgument, std::string_view executablePath);

// The first argument after the program name in a raw command line. Arguments are separated
// by blanks (any character up to and including the space); a double quote starts or ends a
// quoted stretch in which blanks belong to the argument, and the quotes themselves are
// dropped; a pair of double quotes at the start of an argument is skipped. Empty when there
// is no argument.
std::string FirstCommandLineArgument(std::string_view commandLine);

}  // namespace tremblet

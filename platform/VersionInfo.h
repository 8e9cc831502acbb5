// Reading a file's version information with the system's version functions.
#pragma once

#include <string>

namespace tremblet {

// The "FileVersion" value of the file's first translation; empty when the file has no
// version information, no translation entry, or no such value.
std::wstring ReadFileVersion(const std::wstring& path);

}  // namespace tremblet

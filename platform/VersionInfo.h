// Reading a file's version information with the system's version functions.
#pragma once

#include "platform/Text.h"

namespace tremblet {

// The "FileVersion" value of the file's first translation; empty when the file has no
// version information, no translation entry, or no such value.
AnsiString ReadFileVersion(const AnsiString& path);

}  // namespace tremblet

// The keys of the program settings' [Main] section that the program does not read: a
// misspelt key would otherwise change nothing and say nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/IniFile.h"

namespace tremblet {

// A log line (UTF-8) for each key of [Main] that is none of kMainKeys, in the file's order,
// each key once whatever its case, with a known key one or two letters away where there is
// one: "PolInterval is not a setting; PollInterval?".
std::vector<std::string> UnknownSettingLines(const IniFile& programSettings);

}  // namespace tremblet

// The pilot's settings read from and written to the program settings file's [Main] section,
// by the rules of app/PilotSettingsModel.
#pragma once

#include <string>

#include "link/PilotSettings.h"
#include "platform/IniFile.h"

namespace tremblet {

// The settings as the file holds them now (ReadPilotSettings over the file's [Main]).
PilotSettings ReadPilotSettings(const IniFile& programSettings);

// Writes the keys ChangedSettings(before, after) gives, one WriteString each (the file keeps
// every other line, and its encoding by IniFile's rules). Empty on success; otherwise the
// message of the first write refused ("Unable to write to <path>"); the writes before it stay.
std::string WriteChangedSettings(IniFile& programSettings, const PilotSettings& before,
                                 const PilotSettings& after);

}  // namespace tremblet

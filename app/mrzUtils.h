// Module mrzUtils: the process-wide ProgramSettings, the program's own settings file. It
// lives as long as one ProgramSettingsModule, which the program makes first and ends last,
// so that the settings outlive the window and the COM library.
#pragma once

#include <string>

#include "platform/IniFile.h"

namespace tremblet {

class ProgramSettingsModule {
public:
    // ProgramSettings on the first command-line argument, or on the executable's path with
    // the extension ".ini" when there is none.
    ProgramSettingsModule();
    // ProgramSettings on the given path, used unchanged.
    explicit ProgramSettingsModule(std::wstring path);
    // Releases ProgramSettings, which flushes the system's cached copy of the file.
    ~ProgramSettingsModule();
    ProgramSettingsModule(const ProgramSettingsModule&) = delete;
    ProgramSettingsModule& operator=(const ProgramSettingsModule&) = delete;
};

// The program settings file. Only while a ProgramSettingsModule lives (std::logic_error
// otherwise); one module at a time.
IniFile& ProgramSettings();

}  // namespace tremblet

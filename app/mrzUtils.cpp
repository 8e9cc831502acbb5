/*
 * Keeps one IniFile for the whole program, tied to the life of a ProgramSettingsModule: the
 * constructor creates it, ProgramSettings() lends it out by reference, and the destructor deletes
 * it, after which such references dangle.
 */
#include "app/mrzUtils.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

#include "app/SettingsPaths.h"
#include "platform/WinUtil.h"

namespace tremblet {
namespace {

std::unique_ptr<IniFile> programSettings;

}  // namespace

ProgramSettingsModule::ProgramSettingsModule()
    : ProgramSettingsModule(
          ProgramSettingsPath(FirstCommandLineArgument(GetCommandLineW()), ExecutablePath())) {}

ProgramSettingsModule::ProgramSettingsModule(std::wstring path) {
    // Throwing here leaves the first module's file in place, since the destructor does not run for
    // an object whose constructor failed.
    if (programSettings) {
        throw std::logic_error("ProgramSettings already exists");
    }
    programSettings = std::make_unique<IniFile>(std::move(path));
}

ProgramSettingsModule::~ProgramSettingsModule() {
    programSettings.reset();
}

IniFile& ProgramSettings() {
    if (!programSettings) {
        throw std::logic_error("ProgramSettings used outside its module's life");
    }
    return *programSettings;
}

}  // namespace tremblet

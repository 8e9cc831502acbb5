#include "app/PilotSettingsFile.h"

#include "app/PilotSettingsModel.h"
#include "platform/AppError.h"

namespace tremblet {
namespace {

constexpr const char* kMain = "Main";

}  // namespace

PilotSettings ReadPilotSettings(const IniFile& programSettings) {
    // The profile functions give "" for a missing key as for an empty one; for these keys
    // the two mean the same (the default, or no file), as at start.
    return ReadPilotSettings([&](std::string_view key) -> std::optional<std::wstring> {
        return programSettings.ReadString(kMain, std::string(key));
    });
}

std::string WriteChangedSettings(IniFile& programSettings, const PilotSettings& before,
                                 const PilotSettings& after) {
    for (const SettingWrite& write : ChangedSettings(before, after)) {
        try {
            programSettings.WriteString(kMain, std::string(write.key), write.value);
        } catch (const AppError& error) {
            return error.what();
        }
    }
    return {};
}

}  // namespace tremblet

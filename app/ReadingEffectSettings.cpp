#include "app/ReadingEffectSettings.h"

#include <string_view>

#include "app/PilotSettingsModel.h"
#include "app/SettingsPaths.h"
#include "app/StartupSettings.h"
#include "platform/Text.h"

namespace tremblet {
namespace {

constexpr const char* kMain = "Main";
const EffectName kEngineName = EngineEffectName();
const EffectName kGearName = GearEffectName();

// An effect file's setting: its path when set and the file exists; a missing one is logged.
std::optional<std::wstring> ReadEffectFile(const IniFile& programSettings, const EffectName& name,
                                           const std::wstring& executablePath,
                                           std::vector<std::string>& log) {
    const std::wstring file = programSettings.ReadString(kMain, name.setting);
    if (file.empty()) {
        return std::nullopt;
    }
    std::wstring path = EffectFilePath(file, executablePath);
    if (!FileExists(path)) {
        // The path may be the one tried beside the program: the key says which effect.
        log.push_back(name.label + " file not found: " + WideToUtf8(path) + " (" + name.setting +
                      ")");
        return std::nullopt;
    }
    return path;
}

// A whole number setting: missing or empty gives the default, and so does a value out of its
// range, with a log line.
int32_t ReadWholeNumber(const IniFile& programSettings, const char* key, SettingRange range,
                        int32_t defaultValue, std::vector<std::string>& log) {
    const std::wstring text = programSettings.ReadString(kMain, key);
    if (text.empty()) {
        return defaultValue;
    }
    if (const std::optional<int32_t> parsed = WholeNumberFrom(text, range.least, range.most)) {
        return *parsed;
    }
    log.push_back(std::string(key) + " \"" + WideToUtf8(text) + "\" is not a whole number from " +
                  RangeText(range) + ": " + std::to_string(defaultValue) + " is used");
    return defaultValue;
}

}  // namespace

ReadingEffectSettings ReadReadingEffectSettings(const IniFile& programSettings,
                                                const std::wstring& executablePath) {
    ReadingEffectSettings settings;
    settings.engineFile =
        ReadEffectFile(programSettings, kEngineName, executablePath, settings.log);
    if (settings.engineFile) {
        settings.engineLevel = ReadWholeNumber(programSettings, "EngineLevel", kLevelRange,
                                               kDefaultEngineLevel, settings.log);
        settings.engineRpm = ReadWholeNumber(programSettings, "EngineRpm", kEngineRpmRange,
                                             kDefaultEngineRpm, settings.log);
    }
    settings.gearFile = ReadEffectFile(programSettings, kGearName, executablePath, settings.log);
    if (settings.gearFile) {
        settings.gearLevel = ReadWholeNumber(programSettings, "GearLevel", kLevelRange,
                                             kDefaultGearLevel, settings.log);
    }
    return settings;
}

std::vector<OtherEffectFile> ReadingEffectFiles(const ReadingEffectSettings& settings) {
    std::vector<OtherEffectFile> files;
    if (settings.engineFile) {
        files.push_back({kEngineName, *settings.engineFile});
    }
    if (settings.gearFile) {
        files.push_back({kGearName, *settings.gearFile});
    }
    return files;
}

ReadingEffects MadeReadingEffects(const ReadingEffectSettings& settings,
                                  const std::vector<std::optional<int32_t>>& made) {
    ReadingEffects effects;
    size_t next = 0;
    // A connection that stopped early (the open failed) made none of them.
    const auto take = [&]() -> std::optional<int32_t> {
        return next < made.size() ? made[next++] : std::nullopt;
    };
    if (settings.engineFile) {
        if (const std::optional<int32_t> effect = take()) {
            effects.engine = EngineRumble{*effect, settings.engineLevel, settings.engineRpm};
        }
    }
    if (settings.gearFile) {
        if (const std::optional<int32_t> effect = take()) {
            effects.gear = GearTravel{*effect, settings.gearLevel};
        }
    }
    return effects;
}

}  // namespace tremblet

// The engines' rumble and the gear's travel at start-up: their settings ("Main"/"EngineEff",
// "EngineLevel", "EngineRpm", "GearEff", "GearLevel"), their files for the cape connection, and
// what the connection made of them for the poll loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cape/CapeConnection.h"
#include "link/EngineEffect.h"
#include "link/GearEffect.h"
#include "platform/IniFile.h"

namespace tremblet {

// The settings as read, and a log line (UTF-8) for each that could not be taken as it is.
// Nothing is written back.
struct ReadingEffectSettings {
    std::optional<std::wstring> engineFile;  // none: the rumble is off
    int32_t engineLevel = kDefaultEngineLevel;
    int32_t engineRpm = kDefaultEngineRpm;
    std::optional<std::wstring> gearFile;  // none: the gear's effect is off
    int32_t gearLevel = kDefaultGearLevel;
    std::vector<std::string> log;
};

// Each effect is on when its file is set and exists (a bare name lies beside the executable,
// as for "ShakeEff"); a file that is missing is logged, with its key, and leaves it off. A
// level that is not a whole number from 2 to 100, or an rpm from 500 to 20000, is logged, and
// its default is used.
ReadingEffectSettings ReadReadingEffectSettings(const IniFile& programSettings,
                                                const std::wstring& executablePath);

// The files for the cape connection: the engines' first, then the gear's, each when on.
std::vector<OtherEffectFile> ReadingEffectFiles(const ReadingEffectSettings& settings);

// What the connection made: each effect on with its handle, none when off or when its calls
// failed. `made` is the connection's list for the files ReadingEffectFiles gave.
struct ReadingEffects {
    std::optional<EngineRumble> engine;
    std::optional<GearTravel> gear;
};
ReadingEffects MadeReadingEffects(const ReadingEffectSettings& settings,
                                  const std::vector<std::optional<int32_t>>& made);

}  // namespace tremblet

// The pilot's settings in the program settings' [Main] section as the settings dialog shows
// and changes them: read with the rules start-up reads them by, checked field by field, and
// written back key by key, only the keys whose values changed. Portable: the file is reached
// through a lookup and a list of writes, so the rules run and are tested natively.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/PilotSettings.h"

namespace tremblet {

// The dialog's fields, one for each key it shows.
enum class SettingField : uint8_t {
    kShakeFile,
    kShakeGain,
    kWeapon0File,
    kWeapon0Level,
    kWeapon1File,
    kWeapon1Level,
    kEngineFile,
    kEngineLevel,
    kEngineRpm,
    kGearFile,
    kGearLevel,
    kPollInterval,
    kStopWhenPaused,
};
inline constexpr size_t kSettingFieldCount = 13;

// The key a field is written to: "ShakeEff", "ShakeGain", ..., "StopWhenPaused".
std::string_view KeyOf(SettingField field);
// The file's and the level's field of an effect.
SettingField FileFieldOf(SettingsEffect effect);
SettingField LevelFieldOf(SettingsEffect effect);

// The whole numbers a numeric field takes, both ends included; start-up's reading holds to the
// same: levels 2-100, ShakeGain 10-400, EngineRpm 500-20000, PollInterval 10-50.
struct SettingRange {
    int32_t least = 0;
    int32_t most = 0;
};
inline constexpr SettingRange kLevelRange{2, 100};  // every effect's level but the shake's
inline constexpr SettingRange kShakeGainRange{10, 400};
inline constexpr SettingRange kEngineRpmRange{500, 20000};
inline constexpr SettingRange kPollIntervalRange{10, 50};
std::optional<SettingRange> RangeOf(SettingField field);  // none for a file or StopWhenPaused
// The range as the texts show it: "2 to 100".
std::string RangeText(SettingRange range);

// A key's text as the file holds it; none when the key is missing.
using SettingLookup = std::function<std::optional<std::wstring>(std::string_view key)>;

// The settings as the file gives them, paths as written there (a bare name stays bare): a
// value start-up would not take (out of range, no number, a StopWhenPaused that is neither 0
// nor 1) gives what start-up uses instead, its default.
PilotSettings ReadPilotSettings(const SettingLookup& lookup);

// The paths as the poll loop takes them: a file without a directory part lies beside the
// executable (executableDir ends with its backslash), as at start.
PilotSettings ResolvedForRun(PilotSettings settings, const std::wstring& executableDir);

// The dialog's fields as text: a number's decimal digits, "1" or "0" for StopWhenPaused.
using SettingsForm = std::array<std::wstring, kSettingFieldCount>;
SettingsForm FormOf(const PilotSettings& settings);

// A field the dialog refuses, and why, in a few words shown beside it: "From 10 to 50",
// "Not a whole number", "No such file", "The shake needs a file".
struct FieldRefusal {
    SettingField field;
    std::string text;
};

// The form's settings, or every field it refuses (none is taken then). A file is checked with
// fileExists, given the path as the poll loop would take it (resolved beside the executable).
struct FormCheck {
    std::optional<PilotSettings> settings;
    std::vector<FieldRefusal> refusals;
};
FormCheck CheckForm(const SettingsForm& form, const std::wstring& executableDir,
                    const std::function<bool(const std::wstring&)>& fileExists);

// One key to write into [Main], its value as text.
struct SettingWrite {
    std::string_view key;
    std::wstring value;
};
// The keys whose values differ between before and after, in the order of the fields.
std::vector<SettingWrite> ChangedSettings(const PilotSettings& before, const PilotSettings& after);

}  // namespace tremblet

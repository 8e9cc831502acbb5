#include "app/PilotSettingsModel.h"

#include "app/SettingsPaths.h"

namespace tremblet {
namespace {

constexpr std::array<std::string_view, kSettingFieldCount> kKeys = {
    "ShakeEff",     "ShakeGain",    "Weapon0Eff",     "Weapon0Level", "Weapon1Eff",
    "Weapon1Level", "EngineEff",    "EngineLevel",    "EngineRpm",    "GearEff",
    "GearLevel",    "PollInterval", "StopWhenPaused",
};

constexpr std::array<SettingField, kSettingFieldCount> kFields = {
    SettingField::kShakeFile,      SettingField::kShakeGain,   SettingField::kWeapon0File,
    SettingField::kWeapon0Level,   SettingField::kWeapon1File, SettingField::kWeapon1Level,
    SettingField::kEngineFile,     SettingField::kEngineLevel, SettingField::kEngineRpm,
    SettingField::kGearFile,       SettingField::kGearLevel,   SettingField::kPollInterval,
    SettingField::kStopWhenPaused,
};

constexpr std::array<SettingsEffect, kSettingsEffectCount> kEffects = {
    SettingsEffect::kShake,  SettingsEffect::kWeapon0, SettingsEffect::kWeapon1,
    SettingsEffect::kEngine, SettingsEffect::kGear,
};

// Each effect's file and level, in the effects' order.
struct EffectFields {
    SettingField file, level;
};
constexpr std::array<EffectFields, kSettingsEffectCount> kEffectFields = {{
    {SettingField::kShakeFile, SettingField::kShakeGain},
    {SettingField::kWeapon0File, SettingField::kWeapon0Level},
    {SettingField::kWeapon1File, SettingField::kWeapon1Level},
    {SettingField::kEngineFile, SettingField::kEngineLevel},
    {SettingField::kGearFile, SettingField::kGearLevel},
}};

size_t IndexOf(SettingField field) {
    return static_cast<size_t>(field);
}

// The effect whose file (part &EffectFields::file) or level a field is; none for any other.
std::optional<SettingsEffect> EffectOf(SettingField field, SettingField EffectFields::*part) {
    for (size_t i = 0; i < kEffectFields.size(); ++i) {
        if (kEffectFields[i].*part == field) {
            return static_cast<SettingsEffect>(i);
        }
    }
    return std::nullopt;
}

std::optional<SettingsEffect> FileEffectOf(SettingField field) {
    return EffectOf(field, &EffectFields::file);
}

std::optional<SettingsEffect> LevelEffectOf(SettingField field) {
    return EffectOf(field, &EffectFields::level);
}

// A numeric field's value; the field has a range.
int32_t NumberOf(const PilotSettings& settings, SettingField field) {
    if (const std::optional<SettingsEffect> effect = LevelEffectOf(field)) {
        return settings.Effect(*effect).level;
    }
    if (field == SettingField::kEngineRpm) {
        return settings.engineRpm;
    }
    return static_cast<int32_t>(settings.pollInterval);
}

void SetNumber(PilotSettings& settings, SettingField field, int32_t number) {
    if (const std::optional<SettingsEffect> effect = LevelEffectOf(field)) {
        settings.Effect(*effect).level = number;
    } else if (field == SettingField::kEngineRpm) {
        settings.engineRpm = number;
    } else {
        settings.pollInterval = static_cast<unsigned>(number);
    }
}

// A field's value as text, as the form shows it and the file holds it.
std::wstring FieldText(const PilotSettings& settings, SettingField field) {
    if (const std::optional<SettingsEffect> effect = FileEffectOf(field)) {
        return settings.Effect(*effect).file;
    }
    if (field == SettingField::kStopWhenPaused) {
        return settings.stopWhenPaused ? L"1" : L"0";
    }
    return std::to_wstring(NumberOf(settings, field));
}

// A file's path as the poll loop takes it: a bare name lies beside the executable, by the
// start's rule (executableDir ends with its backslash: it is its own folder).
std::wstring PathForRun(const std::wstring& file, const std::wstring& executableDir) {
    return EffectFilePath(file, executableDir);
}

// A field's text as the profile functions would read it back once written: the blanks around
// it and one pair of quotes enclosing it go.
std::wstring AsReadBack(std::wstring_view text) {
    constexpr std::wstring_view kBlanks = L" \t";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::wstring_view::npos) {
        return {};
    }
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    if (text.size() >= 2 && (text.front() == L'"' || text.front() == L'\'') &&
        text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
    }
    return std::wstring(text);
}

std::optional<int32_t> NumberIn(std::wstring_view text, SettingRange range) {
    return WholeNumberFrom(text, range.least, range.most);
}

// Why a number field's text that is not in its range is refused.
std::string NumberRefusal(std::wstring_view text, SettingRange range) {
    // Digits, with a minus before them or too many of them, are a number out of range.
    const std::wstring_view digits = text.starts_with(L'-') ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of(L"0123456789") != std::wstring_view::npos) {
        return "Not a whole number";
    }
    return "From " + RangeText(range);
}

// Why a file field's path is refused; none when it is taken (an empty one turns the effect
// off, but the shake cannot be off).
std::optional<std::string> FileRefusal(const std::wstring& path, SettingsEffect effect,
                                       const std::wstring& executableDir,
                                       const std::function<bool(const std::wstring&)>& fileExists) {
    if (path.empty()) {
        return effect == SettingsEffect::kShake
                   ? std::optional<std::string>("The shake needs a file")
                   : std::nullopt;
    }
    if (!fileExists(PathForRun(path, executableDir))) {
        return "No such file";
    }
    return std::nullopt;
}

}  // namespace

std::string_view KeyOf(SettingField field) {
    return kKeys[IndexOf(field)];
}

SettingField FileFieldOf(SettingsEffect effect) {
    return kEffectFields[static_cast<size_t>(effect)].file;
}

SettingField LevelFieldOf(SettingsEffect effect) {
    return kEffectFields[static_cast<size_t>(effect)].level;
}

std::optional<SettingRange> RangeOf(SettingField field) {
    switch (field) {
        case SettingField::kShakeGain:
            return kShakeGainRange;
        case SettingField::kWeapon0Level:
        case SettingField::kWeapon1Level:
        case SettingField::kEngineLevel:
        case SettingField::kGearLevel:
            return kLevelRange;
        case SettingField::kEngineRpm:
            return kEngineRpmRange;
        case SettingField::kPollInterval:
            return kPollIntervalRange;
        case SettingField::kShakeFile:
        case SettingField::kWeapon0File:
        case SettingField::kWeapon1File:
        case SettingField::kEngineFile:
        case SettingField::kGearFile:
        case SettingField::kStopWhenPaused:
            break;
    }
    return std::nullopt;
}

std::string RangeText(SettingRange range) {
    return std::to_string(range.least) + " to " + std::to_string(range.most);
}

PilotSettings ReadPilotSettings(const SettingLookup& lookup) {
    PilotSettings settings;
    for (const SettingField field : kFields) {
        // A missing key and an empty one read alike: the default, or no file.
        const std::wstring text = lookup(KeyOf(field)).value_or(std::wstring());
        if (const std::optional<SettingsEffect> effect = FileEffectOf(field)) {
            settings.Effect(*effect).file = text;
        } else if (field == SettingField::kStopWhenPaused) {
            settings.stopWhenPaused = ParseSwitch(text).value_or(false);
        } else if (const std::optional<int32_t> number = NumberIn(text, *RangeOf(field))) {
            SetNumber(settings, field, *number);
        }
    }
    return settings;
}

PilotSettings ResolvedForRun(PilotSettings settings, const std::wstring& executableDir) {
    for (const SettingsEffect effect : kEffects) {
        std::wstring& file = settings.Effect(effect).file;
        // The shake's empty path becomes the folder itself, which names no file, as at start.
        if (!file.empty() || effect == SettingsEffect::kShake) {
            file = PathForRun(file, executableDir);
        }
    }
    return settings;
}

SettingsForm FormOf(const PilotSettings& settings) {
    SettingsForm form;
    for (const SettingField field : kFields) {
        form[IndexOf(field)] = FieldText(settings, field);
    }
    return form;
}

FormCheck CheckForm(const SettingsForm& form, const std::wstring& executableDir,
                    const std::function<bool(const std::wstring&)>& fileExists) {
    FormCheck check;
    PilotSettings settings;
    for (const SettingField field : kFields) {
        const std::wstring text = AsReadBack(form[IndexOf(field)]);
        std::optional<std::string> refusal;
        if (const std::optional<SettingsEffect> effect = FileEffectOf(field)) {
            refusal = FileRefusal(text, *effect, executableDir, fileExists);
            settings.Effect(*effect).file = text;
        } else if (field == SettingField::kStopWhenPaused) {
            const std::optional<bool> on = ParseSwitch(text);
            if (!on) {
                refusal = "Neither 1 nor 0";
            }
            settings.stopWhenPaused = on.value_or(false);
        } else if (const std::optional<int32_t> number = NumberIn(text, *RangeOf(field))) {
            SetNumber(settings, field, *number);
        } else {
            refusal = NumberRefusal(text, *RangeOf(field));
        }
        if (refusal) {
            check.refusals.push_back({field, std::move(*refusal)});
        }
    }
    if (check.refusals.empty()) {
        check.settings = std::move(settings);
    }
    return check;
}

std::vector<SettingWrite> ChangedSettings(const PilotSettings& before, const PilotSettings& after) {
    std::vector<SettingWrite> writes;
    for (const SettingField field : kFields) {
        std::wstring value = FieldText(after, field);
        if (value != FieldText(before, field)) {
            writes.push_back({KeyOf(field), std::move(value)});
        }
    }
    return writes;
}

}  // namespace tremblet

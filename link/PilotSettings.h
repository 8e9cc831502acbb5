// The settings a pilot may change while the program runs, as one value: what the settings
// file says (the model in app/PilotSettingsModel reads, checks and writes it) and what the
// poll loop is told to play (ShakeController::ApplySettings). Portable.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "cape/CapeCalls.h"
#include "link/EngineEffect.h"
#include "link/GearEffect.h"
#include "link/PollExchange.h"
#include "link/ShakeLevel.h"

namespace tremblet {

// An effect's file and its level (a gain, for the shake). An empty file: the effect is off
// (the shake always has one).
struct EffectSetting {
    std::wstring file;
    int32_t level = 100;

    bool On() const { return !file.empty(); }
    friend bool operator==(const EffectSetting&, const EffectSetting&) = default;
};

// The effects the settings name, in the dialog's and the test's order.
enum class SettingsEffect : uint8_t { kShake, kWeapon0, kWeapon1, kEngine, kGear };
inline constexpr size_t kSettingsEffectCount = 5;

struct PilotSettings {
    EffectSetting shake{{}, kDefaultShakeGain};         // "ShakeEff", "ShakeGain"
    std::array<EffectSetting, kWeaponCount> weapons{};  // "Weapon0Eff", "Weapon0Level", ...
    EffectSetting engine{{}, kDefaultEngineLevel};      // "EngineEff", "EngineLevel"
    int32_t engineRpm = kDefaultEngineRpm;              // "EngineRpm"
    EffectSetting gear{{}, kDefaultGearLevel};          // "GearEff", "GearLevel"
    unsigned pollInterval = kFastInterval;              // "PollInterval"
    bool stopWhenPaused = false;                        // "StopWhenPaused"

    const EffectSetting& Effect(SettingsEffect effect) const;
    EffectSetting& Effect(SettingsEffect effect);
    friend bool operator==(const PilotSettings&, const PilotSettings&) = default;
};

inline const EffectSetting& PilotSettings::Effect(SettingsEffect effect) const {
    switch (effect) {
        case SettingsEffect::kShake:
            return shake;
        case SettingsEffect::kWeapon0:
            return weapons[0];
        case SettingsEffect::kWeapon1:
            return weapons[1];
        case SettingsEffect::kEngine:
            return engine;
        case SettingsEffect::kGear:
            break;
    }
    return gear;
}

inline EffectSetting& PilotSettings::Effect(SettingsEffect effect) {
    return const_cast<EffectSetting&>(std::as_const(*this).Effect(effect));
}

}  // namespace tremblet

// The engines' rumble: an effect whose level follows the fastest engine's rpm (key 64, read
// with each engine's index), for as many engines as key 28 says the aircraft has. Both are
// instrument readings: online the simulator leaves them out, and the rumble stays still.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cape/CapeOutput.h"
#include "link/CapeTest.h"
#include "link/ReadingEffect.h"
#include "link/ShakeView.h"

namespace tremblet {

inline constexpr std::string_view kEngineCountParam = "28";
inline constexpr std::string_view kEngineRpmParam = "64";
// Engines asked for at most, whatever key 28 says.
inline constexpr size_t kMostEngines = 8;

inline constexpr int32_t kDefaultEngineLevel = 50;
inline constexpr int32_t kDefaultEngineRpm = 3000;

struct EngineRumble {
    int32_t effect = 0;                   // the effect's handle
    int32_t level = kDefaultEngineLevel;  // at full rpm ("EngineLevel")
    int32_t fullRpm = kDefaultEngineRpm;  // the rpm of that level ("EngineRpm")
};

// The rumble's level: level × rpm ÷ fullRpm, rounded (a half away from zero), at most level.
// Below 2 the engines count as stopped: none.
std::optional<int32_t> EngineLevel(double rpm, const EngineRumble& rumble);

// The fastest rpm among the reply's engines 0 to engines - 1; none when the reply gives no
// engine's rpm that reads as one.
std::optional<double> FastestRpm(std::string_view reply, size_t engines);

// The number of engines key 28 gives: a whole number from 1 to kMostEngines; none otherwise
// (left out, not a number, 0 or more than that).
std::optional<size_t> EngineCount(std::string_view reply);

class EngineEffect {
public:
    EngineEffect(CapeOutput& output, ShakeView& view)
        : effect_(ShownEffect::kEngine, output, view) {}

    // Turns it on; off by default.
    void TurnOn(EngineRumble rumble);
    void TurnOff() { effect_.TurnOff(); }
    bool On() const { return effect_.On(); }
    // The rumble's handle while on, and its level and rpm.
    std::optional<int32_t> Effect() const { return effect_.Effect(); }
    const EngineRumble& Rumble() const { return rumble_; }
    // A new level or full rpm: a rumble that plays takes it at once, from the last rpm.
    void SetLevels(int32_t level, int32_t fullRpm);
    // The keys it asks for: the number of engines, and each engine's rpm, engine 0 alone until
    // the number has answered. Empty while off.
    std::vector<std::string> Keys() const;

    // Follows the reply: plays at the fastest engine's level, or stops when the engines are off
    // or their rpm is left out. True when the reply changed the number of engines, and so the
    // keys.
    bool Follow(std::string_view reply);
    // Silence, a failed read or send: stopped.
    void Stop() { effect_.Stop(); }
    void StopBeforeClose() { effect_.StopBeforeClose(); }
    void ShowPlaying(bool shown) { effect_.ShowPlaying(shown); }
    // As "Test the cape" plays it: "engine" at its level at full rpm.
    std::optional<CapeTestEffect> TestedAs() const;

    std::optional<int32_t> Level() const { return effect_.Level(); }
    size_t Engines() const { return engines_; }
    const OutputEffect& Output() const { return effect_; }

private:
    // Plays at the level of the last rpm, or stops when it gives none.
    void PlayAtRpm();

    ReadingEffect effect_;
    EngineRumble rumble_;
    size_t engines_ = 1;
    std::optional<double> rpm_;  // the fastest rpm the last reply gave
};

}  // namespace tremblet

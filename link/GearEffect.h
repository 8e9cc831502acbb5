// The gear's travel: an effect that plays while a gear leg moves (keys 56, 58 and 60, the left,
// right and centre legs' positions from 0 to 1) and stops once no leg has moved for
// kGearStillTime. A leg moves when its position differs from the one the previous answer gave;
// a fixed gear never does. Instrument readings: online the simulator leaves them out.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cape/CapeCalls.h"
#include "cape/CapeOutput.h"
#include "link/CapeTest.h"
#include "link/ReadingEffect.h"
#include "link/ShakeView.h"

namespace tremblet {

inline constexpr std::array<std::string_view, 3> kGearLegParams = {"56", "58", "60"};
inline constexpr std::chrono::milliseconds kGearStillTime{250};
inline constexpr int32_t kDefaultGearLevel = 60;

struct GearTravel {
    int32_t effect = 0;                 // the effect's handle
    int32_t level = kDefaultGearLevel;  // "GearLevel"
};

// The legs' positions in a reply; a leg left out, or whose value does not read, is none.
using GearLegs = std::array<std::optional<double>, kGearLegParams.size()>;
GearLegs ReadGearLegs(std::string_view reply);
// Whether a leg moved between two answers: one both give, at another position.
bool GearMoved(const GearLegs& before, const GearLegs& now);

class GearEffect {
public:
    GearEffect(CapeOutput& output, ShakeView& view) : effect_(ShownEffect::kGear, output, view) {}

    // Turns it on; off by default.
    void TurnOn(GearTravel travel);
    // Turned off: stopped when it plays, the positions forgotten.
    void TurnOff() {
        Stop();
        effect_.TurnOff();
    }
    bool On() const { return effect_.On(); }
    std::optional<int32_t> Effect() const { return effect_.Effect(); }
    int32_t Level() const { return travel_.level; }
    // A new level: a gear that plays takes it at once.
    void SetLevel(int32_t level);

    // Follows the reply that came at `at`: plays when a leg moved, stops when no leg has
    // moved for kGearStillTime, or at once when the reply leaves every leg out.
    void Follow(std::string_view reply, TimePoint at);
    // The time check between answers: stopped once no leg has moved for kGearStillTime.
    void CheckStill(TimePoint now);
    // Silence, a failed read or send: stopped, and the positions forgotten.
    void Stop();
    void StopBeforeClose() { effect_.StopBeforeClose(); }
    void ShowPlaying(bool shown) { effect_.ShowPlaying(shown); }
    // As "Test the cape" plays it: "gear" at its level.
    std::optional<CapeTestEffect> TestedAs() const;

    bool Playing() const { return effect_.Playing(); }
    const OutputEffect& Output() const { return effect_; }

private:
    ReadingEffect effect_;
    GearTravel travel_;
    GearLegs legs_{};  // as the previous answer gave them
    TimePoint movedAt_{};
};

}  // namespace tremblet

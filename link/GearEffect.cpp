/*
 * Plays one effect while successive replies show a gear leg at changing positions. Follow compares
 * each reply with the stored one, and a difference restarts the still time that CheckStill
 * measures. CheckStill also runs without a reply, so the effect can end between answers.
 */
#include "link/GearEffect.h"

#include <algorithm>

#include "link/DeviceLink.h"

namespace tremblet {

GearLegs ReadGearLegs(std::string_view reply) {
    GearLegs legs;
    for (size_t i = 0; i < legs.size(); ++i) {
        legs[i] = ReadReading(GetParamText(reply, kGearLegParams[i]));
    }
    return legs;
}

bool GearMoved(const GearLegs& before, const GearLegs& now) {
    for (size_t i = 0; i < now.size(); ++i) {
        // A leg read as 0.4, none, 0.6 never counts as moved: each pair lacks one side.
        if (before[i] && now[i] && *before[i] != *now[i]) {
            return true;
        }
    }
    return false;
}

void GearEffect::TurnOn(GearTravel travel) {
    travel_ = travel;
    effect_.TurnOn(travel.effect);
}

void GearEffect::Follow(std::string_view reply, TimePoint at) {
    if (!On()) {
        return;
    }
    const GearLegs legs = ReadGearLegs(reply);
    const bool moved = GearMoved(legs_, legs);
    legs_ = legs;
    if (std::ranges::none_of(legs,
                             [](const std::optional<double>& leg) { return leg.has_value(); })) {
        effect_.Stop();
        return;
    }
    if (moved) {
        movedAt_ = at;
        effect_.PlayAt(travel_.level);
        return;
    }
    CheckStill(at);
}

void GearEffect::CheckStill(TimePoint now) {
    // With the last movement at 1000 ms, a check at 1249 keeps playing and one at 1250 stops.
    if (effect_.Playing() && now - movedAt_ >= kGearStillTime) {
        effect_.Stop();
    }
}

void GearEffect::SetLevel(int32_t level) {
    travel_.level = level;
    if (effect_.Playing()) {
        effect_.PlayAt(level);
    }
}

void GearEffect::Stop() {
    // With no positions to compare, the next reply only sets the baseline and cannot start the
    // effect.
    legs_ = {};
    effect_.Stop();
}

std::optional<CapeTestEffect> GearEffect::TestedAs() const {
    return effect_.TestedAs("gear", travel_.level);
}

}  // namespace tremblet

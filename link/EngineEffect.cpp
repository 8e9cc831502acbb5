/*
 * Turns a reply's engine readings into one rumble level for the ReadingEffect, which starts,
 * adjusts or stops the output. Follow plays the fastest rpm first, then takes in the engine count,
 * from which Keys lists what to ask for. The last rpm is kept, so SetLevels can rescale a playing
 * rumble between replies.
 */
#include "link/EngineEffect.h"

#include <algorithm>
#include <cmath>

#include "link/DeviceLink.h"

namespace tremblet {

std::optional<int32_t> EngineLevel(double rpm, const EngineRumble& rumble) {
    // With level 50 and fullRpm 3000, 1500 rpm gives 25, and 3600 rpm gives 60, cut to 50 before
    // the cast so that a huge rpm cannot overflow it.
    const double scaled = std::round(rumble.level * rpm / rumble.fullRpm);
    const int32_t level = static_cast<int32_t>(std::min(scaled, double(rumble.level)));
    return level >= 2 ? std::optional(level) : std::nullopt;
}

std::optional<double> FastestRpm(std::string_view reply, size_t engines) {
    std::optional<double> fastest;
    for (size_t i = 0; i < engines; ++i) {
        const std::optional<double> rpm =
            ReadReading(GetIndexedParamText(reply, kEngineRpmParam, i));
        if (rpm && (!fastest || *rpm > *fastest)) {
            fastest = rpm;
        }
    }
    return fastest;
}

std::optional<size_t> EngineCount(std::string_view reply) {
    const std::string_view text = ParamValue(reply, kEngineCountParam);
    if (text.empty() || text.size() > 2 || text.find('.') != std::string_view::npos) {
        return std::nullopt;
    }
    const size_t count = std::stoul(std::string(text));
    // A count of 0 or 9 gives none, and Follow then keeps the one it has.
    return count >= 1 && count <= kMostEngines ? std::optional(count) : std::nullopt;
}

void EngineEffect::TurnOn(EngineRumble rumble) {
    rumble_ = rumble;
    effect_.TurnOn(rumble.effect);
}

std::vector<std::string> EngineEffect::Keys() const {
    std::vector<std::string> keys;
    if (!On()) {
        return keys;
    }
    keys.emplace_back(kEngineCountParam);
    for (size_t i = 0; i < engines_; ++i) {
        keys.push_back(IndexedParam(kEngineRpmParam, i));
    }
    return keys;
}

bool EngineEffect::Follow(std::string_view reply) {
    if (!On()) {
        return false;
    }
    rpm_ = FastestRpm(reply, engines_);
    PlayAtRpm();
    const std::optional<size_t> count = EngineCount(reply);
    if (!count || *count == engines_) {
        return false;
    }
    // The rpm above was read with the old count, so added engines are heard from a later reply.
    engines_ = *count;
    return true;
}

void EngineEffect::PlayAtRpm() {
    const std::optional<int32_t> level = rpm_ ? EngineLevel(*rpm_, rumble_) : std::nullopt;
    if (level) {
        effect_.PlayAt(*level);
    } else {
        effect_.Stop();
    }
}

void EngineEffect::SetLevels(int32_t level, int32_t fullRpm) {
    rumble_.level = level;
    rumble_.fullRpm = fullRpm;
    // A stopped rumble waits for the next Follow, even if the new level would let it play.
    if (effect_.Playing()) {
        PlayAtRpm();
    }
}

std::optional<CapeTestEffect> EngineEffect::TestedAs() const {
    return effect_.TestedAs("engine", rumble_.level);
}

}  // namespace tremblet

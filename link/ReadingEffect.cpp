/*
 * Plays one output effect at a changing level and keeps its label in the view in step. The stored
 * level doubles as the playing state: PlayAt sets it and both stops clear it. Without an effect
 * handle, nothing reaches the output.
 */
#include "link/ReadingEffect.h"

#include <utility>

namespace tremblet {

void ReadingEffect::PlayAt(int32_t level) {
    // Callers may repeat a level at every reply; only a change goes to the output.
    if (!effect_ || level_ == level) {
        return;
    }
    const bool wasStill = !level_;
    level_ = level;
    if (wasStill) {
        output_.Play(*effect_);
    }
    output_.SetLevel(*effect_, level);
    if (wasStill) {
        Show(true);
    }
}

void ReadingEffect::Stop() {
    // Emptying the level as it is tested makes a second stop do nothing.
    if (effect_ && std::exchange(level_, std::nullopt)) {
        output_.Stop(*effect_);
        Show(false);
    }
}

void ReadingEffect::StopBeforeClose() {
    // Unlike Stop, this leaves the label as it is.
    if (effect_ && std::exchange(level_, std::nullopt)) {
        output_.StopBeforeClose(*effect_);
    }
}

void ReadingEffect::ShowPlaying(bool shown) {
    if (level_) {
        view_.SetEffectShown(shown_, shown);
    }
}

void ReadingEffect::Show(bool shown) {
    // While the game is paused the label stays hidden; its end shows it again.
    if (!output_.HeldBy(HoldReason::kGamePaused) && !output_.Closing()) {
        view_.SetEffectShown(shown_, shown);
    }
}

std::optional<CapeTestEffect> ReadingEffect::TestedAs(std::string name, int32_t level) const {
    if (!effect_) {
        return std::nullopt;
    }
    return CapeTestEffect{std::move(name), *effect_, level};
}

std::optional<EffectPlaying> ReadingEffect::PlayingNow() const {
    if (!effect_ || !level_) {
        return std::nullopt;
    }
    return EffectPlaying{*effect_, *level_};
}

std::optional<int32_t> ReadingEffect::StoppedAtPause() const {
    return effect_ && level_ ? effect_ : std::nullopt;
}

}  // namespace tremblet

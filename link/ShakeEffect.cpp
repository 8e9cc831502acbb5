#include "link/ShakeEffect.h"

#include <utility>

#include "link/DeviceLink.h"

namespace tremblet {
namespace {

constexpr std::string_view kLevelPrefix = "Shake level: ";
constexpr std::string_view kNoLevel = "Shake level: --.--";

}  // namespace

bool ShakeEffect::Read(std::string_view reply) {
    valueText_ = ParamValue(reply, kShakeParam);
    // A value that does not read as a number counts as no value at all.
    value_ = ParseShakeValue(valueText_);
    return value_.has_value();
}

void ShakeEffect::Follow() {
    if (value_) {
        valueMissing_ = false;
        played_ = value_;
        ApplyLevel(ScaleShakeLevel(ShakeLevel(*value_), gain_));
    } else if (!othersOn_ || !std::exchange(valueMissing_, true)) {
        StopForNoValue();
    }
}

void ShakeEffect::ApplyLevel(int32_t level) {
    if (level <= 1) {
        if (state_ != EffectState::kPaused) {
            Stop();
            ShowValue();
        }
        state_ = EffectState::kPaused;
        return;
    }
    const std::optional<int32_t> effect = Handle();
    if (state_ == EffectState::kPaused && effect) {
        output_.Play(*effect);
    }
    // After a stop for silence or a missing value only a level call sets the effect going
    // again, even at the level it had.
    const bool restarts = state_ == EffectState::kStopped;
    state_ = EffectState::kPlaying;
    if (static_cast<uint32_t>(level) != FLastLevel || restarts) {
        FLastLevel = static_cast<uint32_t>(level);
        if (effect) {
            output_.SetLevel(*effect, level);
        }
        ShowValue();
    }
}

void ShakeEffect::Rescale() {
    if (state_ != EffectState::kPlaying || !played_) {
        return;
    }
    const int32_t level = ScaleShakeLevel(ShakeLevel(*played_), gain_);
    if (level <= 1) {
        Stop();
        state_ = EffectState::kPaused;
        return;
    }
    if (static_cast<uint32_t>(level) == FLastLevel) {
        return;
    }
    FLastLevel = static_cast<uint32_t>(level);
    if (const std::optional<int32_t> effect = Handle()) {
        output_.SetLevel(*effect, level);
    }
}

void ShakeEffect::StopForNoValue() {
    SetLevelLine(kNoLevel);
    if (state_ != EffectState::kPaused) {
        Stop();
        state_ = EffectState::kStopped;
    }
}

void ShakeEffect::OnSilence() {
    SetLevelLine(kNoLevel);
    // Made whatever the effect does; a pause stays a pause.
    Stop();
    if (state_ == EffectState::kPlaying) {
        state_ = EffectState::kStopped;
    }
}

void ShakeEffect::Stop() {
    if (const std::optional<int32_t> effect = Handle()) {
        output_.Stop(*effect);
    }
}

void ShakeEffect::ShowValue() {
    levelLine_.assign(kLevelPrefix);
    levelLine_ += valueText_;
    if (!output_.HeldBy(HoldReason::kGamePaused)) {
        view_.SetLevelText(levelLine_);
    }
}

void ShakeEffect::SetLevelLine(std::string_view text) {
    levelLine_.assign(text);
    if (!output_.HeldBy(HoldReason::kGamePaused)) {
        view_.SetLevelText(text);
    }
}

void ShakeEffect::ShowLevelLine() {
    if (!levelLine_.empty()) {
        view_.SetLevelText(levelLine_);
    }
}

std::optional<int32_t> ShakeEffect::Handle() const {
    if (FEffect) {
        return FEffect;
    }
    // Alone, an effect that was not created is called as handle 0, as ever.
    return othersOn_ ? std::nullopt : std::optional<int32_t>(0);
}

std::optional<EffectPlaying> ShakeEffect::PlayingNow() const {
    const std::optional<int32_t> effect = Handle();
    if (state_ != EffectState::kPlaying || !effect) {
        return std::nullopt;
    }
    return EffectPlaying{*effect, static_cast<int32_t>(FLastLevel)};
}

std::optional<CapeTestEffect> ShakeEffect::TestedAs() const {
    if (!FEffect) {
        return std::nullopt;
    }
    return CapeTestEffect{"shake", *FEffect, ScaleShakeLevel(kCapeTestShakeLevel, gain_)};
}

}  // namespace tremblet

#include "link/WeaponEffect.h"

#include <string>
#include <utility>

#include "link/DeviceLink.h"

namespace tremblet {

void WeaponEffect::Follow(std::string_view reply) {
    if (!weapon_) {
        return;
    }
    const bool held = ParamValue(reply, Key()) == "1";
    if (held == held_) {
        return;
    }
    held_ = held;
    if (held) {
        output_.Play(weapon_->effect);
        output_.SetLevel(weapon_->effect, weapon_->level);
    } else {
        output_.Stop(weapon_->effect);
    }
    if (!output_.HeldBy(HoldReason::kGamePaused)) {
        view_.SetWeaponShown(index_, held);
    }
}

void WeaponEffect::Release() {
    if (weapon_ && std::exchange(held_, false)) {
        output_.Stop(weapon_->effect);
        view_.SetWeaponShown(index_, false);
    }
}

void WeaponEffect::TurnOff() {
    Release();
    weapon_.reset();
}

void WeaponEffect::SetLevel(int32_t level) {
    if (!weapon_ || weapon_->level == level) {
        return;
    }
    weapon_->level = level;
    if (held_) {
        output_.SetLevel(weapon_->effect, level);
    }
}

void WeaponEffect::StopBeforeClose() {
    if (weapon_ && std::exchange(held_, false)) {
        output_.StopBeforeClose(weapon_->effect);
    }
}

void WeaponEffect::ShowHeld(bool shown) {
    if (weapon_ && held_) {
        view_.SetWeaponShown(index_, shown);
    }
}

std::optional<CapeTestEffect> WeaponEffect::TestedAs() const {
    if (!weapon_) {
        return std::nullopt;
    }
    return CapeTestEffect{"weapon " + std::to_string(index_), weapon_->effect, weapon_->level};
}

std::optional<EffectPlaying> WeaponEffect::PlayingNow() const {
    if (!weapon_ || !held_) {
        return std::nullopt;
    }
    return EffectPlaying{weapon_->effect, weapon_->level};
}

std::optional<int32_t> WeaponEffect::StoppedAtPause() const {
    return weapon_ && held_ ? std::optional(weapon_->effect) : std::nullopt;
}

}  // namespace tremblet

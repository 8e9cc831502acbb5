// A weapon trigger the cape plays an effect of its own for, while the trigger is held:
// weapon 0 follows key 180, weapon 1 key 182.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cape/CapeCalls.h"
#include "cape/CapeOutput.h"
#include "link/CapeTest.h"
#include "link/ShakeView.h"

namespace tremblet {

inline constexpr std::array<std::string_view, kWeaponCount> kWeaponParams = {"180", "182"};

struct Weapon {
    int32_t effect = 0;  // the effect's handle
    int32_t level = 100;
};

class WeaponEffect final : public OutputEffect {
public:
    WeaponEffect(size_t index, CapeOutput& output, ShakeView& view)
        : index_(index), output_(output), view_(view) {}
    WeaponEffect(const WeaponEffect&) = delete;
    WeaponEffect& operator=(const WeaponEffect&) = delete;

    // Asked for whether the weapon is on or off.
    std::string_view Key() const { return kWeaponParams[index_]; }
    // Turns the weapon on: from now on its trigger plays its effect. Off by default.
    void TurnOn(Weapon weapon) { weapon_ = weapon; }
    // Turned off: a held gun is stopped, and the trigger plays nothing from now on.
    void TurnOff();
    bool On() const { return weapon_.has_value(); }
    std::optional<Weapon> Settings() const { return weapon_; }
    // A new level: from the next trigger, and a held gun at it at once.
    void SetLevel(int32_t level);
    bool Held() const { return held_; }

    // Follows the reply's trigger: a key the simulator cannot read is left out of the reply,
    // which counts as released.
    void Follow(std::string_view reply);
    // The simulator is gone: the gun never goes on firing on the cape.
    void Release();
    // The last call before the cape is closed: a held gun's effect is stopped, and the trigger
    // counts as released.
    void StopBeforeClose();
    // The label while the game's pause is shown (hidden) and after it (shown while held).
    void ShowHeld(bool shown);

    // As "Test the cape" plays it: "weapon 0" at its level.
    std::optional<CapeTestEffect> TestedAs() const;

    std::optional<EffectPlaying> PlayingNow() const override;
    std::optional<int32_t> StoppedAtPause() const override;

private:
    size_t index_;
    CapeOutput& output_;
    ShakeView& view_;
    std::optional<Weapon> weapon_;
    bool held_ = false;
};

}  // namespace tremblet

// The shake: the simulator's shake value (key 54) played as the level of the shake effect,
// by the rules on the level and the shake's gain, and shown on the shake level line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cape/CapeOutput.h"
#include "link/CapeTest.h"
#include "link/ShakeLevel.h"
#include "link/ShakeView.h"

namespace tremblet {

inline constexpr std::string_view kShakeParam = "54";

// The effect stops in four ways: a level of 1 or less pauses it; silence, a failed read or
// send, and a reply without a value stop it. Only after a pause does qvPlayEffect restart it;
// after a stop the next level of 2 or more is passed again, even the last one.
enum class EffectState {
    kStopped,  // not started yet, or stopped for silence, a failed read or send, no value
    kPlaying,  // a level of 2 or more was the last one
    kPaused,   // stopped because the level was 1 or less (FShakePaused)
};

class ShakeEffect final : public OutputEffect {
public:
    ShakeEffect(CapeOutput& output, ShakeView& view, EffectState start = EffectState::kStopped,
                uint32_t lastLevel = 0)
        : output_(output), view_(view), state_(start), FLastLevel(lastLevel) {}
    ShakeEffect(const ShakeEffect&) = delete;
    ShakeEffect& operator=(const ShakeEffect&) = delete;

    std::string_view Key() const { return kShakeParam; }
    // The effect's handle if it was created.
    void SetEffect(std::optional<int32_t> effect) { FEffect = effect; }
    // The gain in percent ("ShakeGain"): the level is scaled before the rules on the level
    // apply. The level line still shows the simulator's value.
    void SetGain(int32_t gain) { gain_ = gain; }
    int32_t Gain() const { return gain_; }
    // The gain changed while the program runs: a shake that plays takes its last value at the
    // new gain at once, by the rules on the level (a level of 1 or less pauses it). Nothing
    // else is called or shown: the level line shows the simulator's value.
    void Rescale();
    std::optional<int32_t> Effect() const { return FEffect; }
    // Other effects are on. A reply without a shake value is then online play: the effect
    // stops at the first of them and stays so until a value comes. And the shake's calls are
    // left out when its effect was not created: handle 0 may be another's.
    void SetOthersOn(bool on) { othersOn_ = on; }

    // Reads the reply's value, kept for Follow; true when it has one. The reply must outlive
    // Follow.
    bool Read(std::string_view reply);
    // Plays what Read found.
    void Follow();
    // The first silence after answers (or a failed read or send): the line shows no level
    // and the effect is stopped, whatever it does; a pause stays a pause.
    void OnSilence();
    // The line shown again once the game's pause is over.
    void ShowLevelLine();

    EffectState State() const { return state_; }
    uint32_t LastLevel() const { return FLastLevel; }
    // As "Test the cape" plays it: at kCapeTestShakeLevel scaled by the gain.
    std::optional<CapeTestEffect> TestedAs() const;

    std::optional<EffectPlaying> PlayingNow() const override;
    std::optional<int32_t> StoppedAtPause() const override { return Handle(); }

private:
    void ApplyLevel(int32_t level);
    void StopForNoValue();  // "--.--", and the effect stopped unless it is paused
    void Stop();
    // Label7's text, kept while the game is paused (which shows "--.--") for its end.
    void SetLevelLine(std::string_view text);
    void ShowValue();  // "Shake level: " and the value as received
    // The handle the calls go to; none when they are left out.
    std::optional<int32_t> Handle() const;

    CapeOutput& output_;
    ShakeView& view_;
    EffectState state_;
    uint32_t FLastLevel;  // the level last passed to qvSetEffectLevel
    std::optional<int32_t> FEffect;
    int32_t gain_ = kDefaultShakeGain;
    bool othersOn_ = false;
    bool valueMissing_ = false;   // with others on: a reply without a value stopped it
    std::string_view valueText_;  // what Read found
    std::optional<double> value_;
    std::optional<double> played_;  // the value last played at a level
    std::string levelLine_;         // the last text meant for Label7
};

}  // namespace tremblet

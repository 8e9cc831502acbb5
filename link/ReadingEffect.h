// An effect that plays at a level while the aircraft's readings say so (the engines' rumble,
// the gear's travel): the calls for playing it, changing its level and stopping it, what it
// wants played now, and its label. The engine and the gear each say when and how strong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cape/CapeOutput.h"
#include "link/CapeTest.h"
#include "link/ShakeView.h"

namespace tremblet {

class ReadingEffect final : public OutputEffect {
public:
    ReadingEffect(ShownEffect shown, CapeOutput& output, ShakeView& view)
        : shown_(shown), output_(output), view_(view) {}
    ReadingEffect(const ReadingEffect&) = delete;
    ReadingEffect& operator=(const ReadingEffect&) = delete;

    // Turns it on with its effect's handle. Off by default: nothing is ever called.
    void TurnOn(int32_t effect) { effect_ = effect; }
    // Turned off: stopped when it plays, and nothing is called from now on.
    void TurnOff() {
        Stop();
        effect_.reset();
    }
    bool On() const { return effect_.has_value(); }
    std::optional<int32_t> Effect() const { return effect_; }
    bool Playing() const { return level_.has_value(); }
    std::optional<int32_t> Level() const { return level_; }

    // Plays at the level: played first (then its level) when it was still, only the new level
    // when it plays at another, nothing at the same.
    void PlayAt(int32_t level);
    // Stopped, when it plays.
    void Stop();
    // The last call before the cape is closed: stopped when it plays, and counted still.
    void StopBeforeClose();
    // The label while the game's pause is shown (hidden) and after it (shown while it plays).
    void ShowPlaying(bool shown);
    // As "Test the cape" plays it: by its name, at the level given.
    std::optional<CapeTestEffect> TestedAs(std::string name, int32_t level) const;

    std::optional<EffectPlaying> PlayingNow() const override;
    std::optional<int32_t> StoppedAtPause() const override;

private:
    void Show(bool shown);

    ShownEffect shown_;
    CapeOutput& output_;
    ShakeView& view_;
    std::optional<int32_t> effect_;
    std::optional<int32_t> level_;  // the level it plays at; none while still
};

}  // namespace tremblet

/*
 * Passes an effect call to the cape only when no reason outside that call's own mask holds it.
 * Each call asks CapeUnless first, and a held call is dropped, not queued; Release and Replay make
 * up for this by asking the effects what they want now.
 */
#include "cape/CapeOutput.h"

namespace tremblet {
namespace {

constexpr uint8_t kNone = 0;
constexpr uint8_t kLost = static_cast<uint8_t>(HoldReason::kCapeLost);
constexpr uint8_t kTestPasses =
    static_cast<uint8_t>(HoldReason::kCapeTest) | static_cast<uint8_t>(HoldReason::kGamePaused);
constexpr uint8_t kAll = 0xFF;

}  // namespace

void CapeOutput::Play(int32_t effect) {
    if (ShakeCape* cape = CapeUnless(kNone)) {
        cape->qvPlayEffect(effect, kPlayForever);
    }
}

void CapeOutput::Stop(int32_t effect) {
    if (ShakeCape* cape = CapeUnless(kLost)) {
        cape->qvStopEffect(effect);
    }
}

void CapeOutput::SetLevel(int32_t effect, int32_t level) {
    if (ShakeCape* cape = CapeUnless(kNone)) {
        cape->qvSetEffectLevel(effect, level);
    }
}

void CapeOutput::TestPlay(int32_t effect, int32_t level) {
    if (ShakeCape* cape = CapeUnless(kTestPasses)) {
        cape->qvPlayEffect(effect, kPlayForever);
    }
    // The play may have changed the keeper's state, so the cape is looked up again; if that call
    // showed a loss, the level is dropped.
    if (ShakeCape* cape = CapeUnless(kTestPasses)) {
        cape->qvSetEffectLevel(effect, level);
    }
}

void CapeOutput::TestStop(int32_t effect) {
    if (ShakeCape* cape = CapeUnless(kTestPasses | kLost)) {
        cape->qvStopEffect(effect);
    }
}

void CapeOutput::StopBeforeClose(int32_t effect) {
    if (ShakeCape* cape = CapeUnless(kAll)) {
        cape->qvStopEffect(effect);
    }
}

void CapeOutput::Hold(HoldReason reason) {
    if (reason == HoldReason::kGamePaused) {
        for (const OutputEffect* effect : effects_) {
            if (const std::optional<int32_t> stopped = effect->StoppedAtPause()) {
                Stop(*stopped);
            }
        }
    }
    // Set only after the stops: Stop lets no reason but kCapeLost through, so with the pause bit
    // already set they would be dropped.
    reasons_ |= Bit(reason);
}

void CapeOutput::Release(HoldReason reason) {
    const bool wasHeld = HeldBy(reason);
    reasons_ &= static_cast<uint8_t>(~Bit(reason));
    // Releasing a reason that was not set replays nothing. If another reason still holds, Replay
    // runs but its calls are dropped.
    if (wasHeld) {
        Replay();
    }
}

void CapeOutput::Replay() {
    for (const OutputEffect* effect : effects_) {
        Replay(*effect);
    }
}

void CapeOutput::Replay(const OutputEffect& effect) {
    if (const std::optional<EffectPlaying> playing = effect.PlayingNow()) {
        Play(playing->effect);
        SetLevel(playing->effect, playing->level);
    }
}

}  // namespace tremblet

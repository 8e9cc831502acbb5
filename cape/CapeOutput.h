// The cape's output: every effect call the poll loop makes goes through here, and here alone
// is decided whether the cape may be called now. The cape is held still for one set of
// reasons, each set and cleared by its owner; when the last one ends, each effect's call for
// what it wants now is made again. Portable: the calls go to a ShakeCape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cape/CapeCalls.h"
#include "cape/CapeKeeper.h"

namespace tremblet {

// Why the cape is held still. Several may hold it at once.
enum class HoldReason : uint8_t {
    kGamePaused = 1 << 0,  // the game stands: what plays is stopped when it begins
    kCapeTest = 1 << 1,    // "Test the cape" plays its own effects meanwhile
    kCapeLost = 1 << 2,    // lost or not there yet: the keeper's state says so
    kClosing = 1 << 3,     // the program is closing: from now on only the close's own stops
};

// An effect at a given level.
struct EffectPlaying {
    int32_t effect = 0;
    int32_t level = 0;
};

// An effect as the output sees it when the cape is held still and when it is free again.
class OutputEffect {
public:
    // What should play now: the effect and its level; none while it is still.
    virtual std::optional<EffectPlaying> PlayingNow() const = 0;
    // The effect to stop when the game pauses; none when nothing of it can be playing.
    virtual std::optional<int32_t> StoppedAtPause() const = 0;

protected:
    ~OutputEffect() = default;
};

class CapeOutput {
public:
    // The cape the calls go to (none: no calls), and the keeper that tells whether it is lost
    // or not there yet, and when it is back (none: it never is lost).
    void SetCape(ShakeCape* cape, CapeKeeper* keeper = nullptr) {
        cape_ = cape;
        keeper_ = keeper;
    }
    bool HasCape() const { return cape_ != nullptr; }
    // Effects are replayed in the order they were added.
    void AddEffect(const OutputEffect& effect) { effects_.push_back(&effect); }

    // The effects' calls, made only while nothing holds the cape. A stop also goes out to a
    // lost cape: the keeper decides what such a cape can still take.
    void Play(int32_t effect);
    void Stop(int32_t effect);
    void SetLevel(int32_t effect, int32_t level);
    // The test's own calls: the test and the game's pause leave them through.
    void TestPlay(int32_t effect, int32_t level);  // played, then its level set
    void TestStop(int32_t effect);
    // The last stops before the cape is closed, whatever holds it.
    void StopBeforeClose(int32_t effect);

    // A reason begins. The game's pause first stops what each effect may have playing (as far
    // as nothing held the cape before).
    void Hold(HoldReason reason);
    // A reason ends; when it was the last one, each effect is brought to what it wants now.
    void Release(HoldReason reason);
    // At the poll's tick: a cape that is lost or not there yet is tried for when the keeper
    // is due to, and once back (with nothing playing) brought to what the effects want now.
    void TryCapeBack() {
        if (keeper_ && keeper_->TryReturn()) {
            Replay();
        }
    }
    // Plays what each effect wants now, the effect first, then its level: nothing while held.
    // Each call looks for the cape afresh: the one before may have seen it held or closed.
    void Replay();
    // The same for one effect: after its file changed, what it plays is heard from the new one.
    void Replay(const OutputEffect& effect);

    // The effects' files while the program runs, through the keeper (CapeKeeper::NewEffect,
    // LoadFile, Retire, FileOf). Without a keeper there is no cape to make them on: no new
    // effect, and a file changes nothing.
    std::optional<int32_t> NewEffect(EffectName name) {
        return keeper_ && !Closing() ? std::optional(keeper_->NewEffect(std::move(name)))
                                     : std::nullopt;
    }
    std::optional<CapeKeeper::FileRefused> LoadFile(int32_t effect, std::wstring file) {
        return keeper_ && !Closing() ? keeper_->LoadFile(effect, std::move(file)) : std::nullopt;
    }
    void Retire(int32_t effect) {
        if (keeper_) {
            keeper_->Retire(effect);
        }
    }
    std::optional<std::wstring> FileOf(int32_t effect) const {
        return keeper_ ? keeper_->FileOf(effect) : std::nullopt;
    }
    // Open without a keeper: such a cape is never lost.
    CapeKeeper::State CapeState() const {
        return keeper_ ? keeper_->GetState() : CapeKeeper::State::kOpen;
    }

    bool HeldBy(HoldReason reason) const { return (Reasons() & Bit(reason)) != 0; }
    bool Held() const { return Reasons() != 0; }
    bool Closing() const { return HeldBy(HoldReason::kClosing); }

private:
    static uint8_t Bit(HoldReason reason) { return static_cast<uint8_t>(reason); }
    uint8_t Reasons() const {
        const bool lost = keeper_ && keeper_->GetState() != CapeKeeper::State::kOpen;
        return reasons_ | (lost ? Bit(HoldReason::kCapeLost) : 0);
    }
    // The cape, when no reason but those that `passing` names holds it.
    ShakeCape* CapeUnless(uint8_t passing) const {
        return (Reasons() & ~passing) == 0 ? cape_ : nullptr;
    }

    ShakeCape* cape_ = nullptr;
    CapeKeeper* keeper_ = nullptr;
    uint8_t reasons_ = 0;  // the reasons set here; the keeper's state adds kCapeLost
    std::vector<const OutputEffect*> effects_;
};

}  // namespace tremblet

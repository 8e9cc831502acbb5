// The shake and a weapon alone, each over the cape's output: what each makes of a reply, of
// silence, of the pause, and what each wants played when the cape is free again.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cape/CapeOutput.h"
#include "link/ShakeEffect.h"
#include "link/WeaponEffect.h"
#include "tests/RecordingCape.h"
#include "tests/ShakeReply.h"

namespace tremblet {
namespace {

using Calls = std::vector<std::string>;

using FakeCape = testing::RecordingCape;

// Keeps only what the tests here compare: the level line and one flag for each weapon. The other
// calls are swallowed, so an effect can make them without being noticed.
class FakeView : public ShakeView {
public:
    void SetTimerEnabled(bool) override {}
    void SetTimerInterval(unsigned) override {}
    void SetStatusText(std::string_view) override {}
    void SetLevelText(std::string_view text) override { label7 = text; }
    void Close() override {}
    void AppendLogLine(std::string_view) override {}
    // at() throws on an index of kWeaponCount or more, so a wrong weapon number fails the test
    // instead of writing past the array.
    void SetWeaponShown(size_t weapon, bool shown) override { weaponShown.at(weapon) = shown; }
    std::string label7 = "(unchanged)";
    std::array<bool, kWeaponCount> weaponShown{};
};

// The effects are not added to the output here. A test that needs Hold to stop one of them has to
// call AddEffect itself.
class EffectsTest : public ::testing::Test {
protected:
    EffectsTest() { output.SetCape(&cape); }
    // Empties the record as it returns it, so each expectation covers only the calls since the
    // last Take.
    Calls Take() { return std::exchange(cape.calls, {}); }
    // The shake reads the reply and follows it; true when the reply had a value.
    bool Shake(std::string_view reply) {
        // Read has to come first, as Follow acts on what Read left behind. Follow runs even when
        // Read returns false, because a reply without a value can itself call for a stop.
        const bool read = shake.Read(reply);
        shake.Follow();
        return read;
    }

    FakeCape cape;
    FakeView view;
    // Declared before the two effects, which are constructed with it and the view: members are
    // built in this order and destroyed in reverse.
    CapeOutput output;
    ShakeEffect shake{output, view};
    WeaponEffect gun{1, output, view};
};

// The shake's walk through the level rules, a row a reply: its calls, line and state.
TEST_F(EffectsTest, TheShakeFollowsTheLevelRules) {
    shake.SetEffect(7);
    struct Row {
        std::string value;
        Calls calls;
        std::string label7;
        EffectState state;
    };
    // One shake goes through all the rows, so their order matters. After a low level (kPaused) the
    // next level needs a play, and the level call follows only if the number differs from the last
    // one sent: 36, then 0.01, then 0.36 gives a play alone and leaves the line at 0.01. After a
    // missing value (kStopped) the level call comes without a play. 0.351 is still 35, so it makes
    // no call.
    const std::vector<Row> rows = {
        {"0.00", {"stop 7"}, "Shake level: 0.00", EffectState::kPaused},
        {"0.35", {"play 7 -1", "level 7 35"}, "Shake level: 0.35", EffectState::kPlaying},
        {"0.351", {}, "Shake level: 0.35", EffectState::kPlaying},
        {"0.36", {"level 7 36"}, "Shake level: 0.36", EffectState::kPlaying},
        {"0.01", {"stop 7"}, "Shake level: 0.01", EffectState::kPaused},
        {"0.00", {}, "Shake level: 0.01", EffectState::kPaused},
        {"0.36", {"play 7 -1"}, "Shake level: 0.01", EffectState::kPlaying},
        {"1.2.3", {"stop 7"}, "Shake level: --.--", EffectState::kStopped},
        {"0.36", {"level 7 36"}, "Shake level: 0.36", EffectState::kPlaying},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(Shake(testing::ShakeReply(row.value)), row.value != "1.2.3");
        EXPECT_EQ(Take(), row.calls);
        EXPECT_EQ(view.label7, row.label7);
        EXPECT_EQ(shake.State(), row.state);
    }
    EXPECT_EQ(shake.LastLevel(), 36u);
}

TEST_F(EffectsTest, TheShakesGainScalesTheLevelButNotTheLine) {
    shake.SetEffect(7);
    // The gain is a percentage: 0.30 is level 30, and 30 × 200 / 100 gives the 60 expected below.
    shake.SetGain(200);
    Shake(testing::ShakeReply("0.30"));
    EXPECT_EQ(Take(), Calls{"level 7 60"});
    EXPECT_EQ(view.label7, "Shake level: 0.30");
    ASSERT_TRUE(shake.TestedAs());
    EXPECT_EQ(shake.TestedAs()->level, 100) << "the test's 50, scaled";
}

TEST_F(EffectsTest, SilenceStopsTheShakeWhateverItDoesAndAPauseStaysAPause) {
    shake.SetEffect(7);
    Shake(testing::ShakeReply("0.35"));
    Take();
    shake.OnSilence();
    EXPECT_EQ(Take(), Calls{"stop 7"});
    EXPECT_EQ(view.label7, "Shake level: --.--");
    EXPECT_EQ(shake.State(), EffectState::kStopped);
    Shake(testing::ShakeReply("0.00"));
    Take();
    // The stop goes out again although the shake was already stopped, and the state stays kPaused,
    // so the next level will still begin with a play.
    shake.OnSilence();
    EXPECT_EQ(Take(), Calls{"stop 7"});
    EXPECT_EQ(shake.State(), EffectState::kPaused);
}

// Alone, each reply without a value stops the shake. With other effects on, such replies are
// online play: one stop, then quiet; and
// an effect that was not created is left out rather than called as handle 0.
TEST_F(EffectsTest, BesideOtherEffectsTheShakeStopsOnceForMissingValues) {
    // Has both trigger keys but no key 54, the one that carries the shake's value.
    const std::string noValue = "A/180\\1/182\\0";
    struct Row {
        const char* name;
        std::optional<int32_t> effect;
        bool othersOn;
        Calls calls;  // for two replies without a value, after one with 0.35
    };
    const std::vector<Row> rows = {
        {"alone", 7, false, {"level 7 35", "stop 7", "stop 7"}},
        {"beside others", 7, true, {"level 7 35", "stop 7"}},
        {"alone, not created", std::nullopt, false, {"level 0 35", "stop 0", "stop 0"}},
        {"beside others, not created", std::nullopt, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new output and shake for each row, so no state carries over. The cape is shared, hence
        // the Take before the replies.
        CapeOutput fresh;
        fresh.SetCape(&cape);
        ShakeEffect effect(fresh, view);
        effect.SetEffect(row.effect);
        effect.SetOthersOn(row.othersOn);
        Take();
        for (const std::string& reply : {testing::ShakeReply("0.35"), noValue, noValue}) {
            effect.Read(reply);
            effect.Follow();
        }
        EXPECT_EQ(Take(), row.calls);
    }
}

TEST_F(EffectsTest, WhatTheShakeWantsWhenTheCapeIsFreeAgain) {
    shake.SetEffect(7);
    // The handle is given even before the first play, whereas PlayingNow stays empty until a level
    // is playing.
    EXPECT_EQ(shake.StoppedAtPause(), 7);
    EXPECT_FALSE(shake.PlayingNow()) << "not played yet";
    Shake(testing::ShakeReply("0.35"));
    ASSERT_TRUE(shake.PlayingNow());
    EXPECT_EQ(shake.PlayingNow()->effect, 7);
    EXPECT_EQ(shake.PlayingNow()->level, 35);
    Shake(testing::ShakeReply("0.01"));
    EXPECT_FALSE(shake.PlayingNow());
    EXPECT_EQ(shake.StoppedAtPause(), 7) << "stopped at a pause whatever it does";
}

TEST_F(EffectsTest, WhileTheGameIsPausedTheLineIsKeptForItsEnd) {
    shake.SetEffect(7);
    // Must come before Hold, which stops the effects it knows of. The stop goes out even though
    // this shake has not played yet.
    output.AddEffect(shake);
    output.Hold(HoldReason::kGamePaused);
    view.label7 = "Shake level: --.--";
    Shake(testing::ShakeReply("0.35"));
    EXPECT_EQ(Take(), Calls{"stop 7"}) << "only the pause's own stop; the level waits";
    EXPECT_EQ(view.label7, "Shake level: --.--");
    // The level was read during the hold, so the line can be written now without another reply.
    shake.ShowLevelLine();
    EXPECT_EQ(view.label7, "Shake level: 0.35");
}

// A weapon's trigger, a row a reply: its calls and label.
TEST_F(EffectsTest, AWeaponPlaysExactlyWhileItsTriggerIsHeld) {
    gun.TurnOn({9, 60});
    EXPECT_EQ(gun.Key(), "182");
    struct Row {
        std::string reply;
        Calls calls;
        bool held;
    };
    // The gun is weapon 1 and follows key 182 alone, so key 180 in the first row does nothing. The
    // last row leaves the trigger held for the checks after the loop.
    const std::vector<Row> rows = {
        {"A/54\\0.35/180\\1/182\\0", {}, false},
        {"A/54\\0.35/180\\0/182\\1", {"play 9 -1", "level 9 60"}, true},
        {"A/180\\0/182\\1", {}, true},
        {"A/54\\0.35/180\\1", {"stop 9"}, false},  // the key left out: released
        {"A/182\\1", {"play 9 -1", "level 9 60"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        gun.Follow(row.reply);
        EXPECT_EQ(Take(), row.calls);
        EXPECT_EQ(gun.Held(), row.held);
        EXPECT_EQ(view.weaponShown[1], row.held);
    }
    ASSERT_TRUE(gun.PlayingNow());
    EXPECT_EQ(gun.PlayingNow()->level, 60);
    EXPECT_EQ(gun.StoppedAtPause(), 9);
    gun.Release();
    EXPECT_EQ(Take(), Calls{"stop 9"});
    EXPECT_FALSE(view.weaponShown[1]);
    EXPECT_FALSE(gun.PlayingNow());
    EXPECT_FALSE(gun.StoppedAtPause());
    gun.Release();
    EXPECT_EQ(Take(), Calls{}) << "released once";
}

// TurnOn is not called, so even a reply with the trigger held leaves the weapon unheld and out of
// the cape's test.
TEST_F(EffectsTest, AWeaponThatIsOffDoesNothing) {
    gun.Follow("A/180\\1/182\\1");
    gun.Release();
    gun.StopBeforeClose();
    EXPECT_EQ(Take(), Calls{});
    EXPECT_FALSE(gun.Held());
    EXPECT_FALSE(gun.TestedAs());
    EXPECT_FALSE(view.weaponShown[1]);
}

TEST_F(EffectsTest, AHeldWeaponsLastStopGoesOutWhateverHoldsTheCape) {
    gun.TurnOn({9, 60});
    gun.Follow("A/182\\1");
    Take();
    output.Hold(HoldReason::kClosing);
    // Shows that the closing hold swallows an ordinary stop, so the stop expected next can only
    // come from StopBeforeClose getting past the hold.
    output.Stop(9);
    EXPECT_EQ(Take(), Calls{}) << "closing: no effect call";
    gun.StopBeforeClose();
    EXPECT_EQ(Take(), Calls{"stop 9"});
    // The first call used up the held state, so a second one sends nothing.
    gun.StopBeforeClose();
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(EffectsTest, WhileTheGameIsPausedAWeaponsLabelWaitsForItsEnd) {
    gun.TurnOn({9, 60});
    output.Hold(HoldReason::kGamePaused);
    gun.Follow("A/182\\1");
    EXPECT_EQ(Take(), Calls{});
    EXPECT_FALSE(view.weaponShown[1]);
    // The trigger was followed during the hold although neither the cape nor the label showed it,
    // so the label can catch up without a new reply.
    gun.ShowHeld(true);
    EXPECT_TRUE(view.weaponShown[1]);
}

}  // namespace
}  // namespace tremblet

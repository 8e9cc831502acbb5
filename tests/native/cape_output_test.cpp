/*
 * Drives a CapeOutput with two fake effects and checks which calls reach the cape under each
 * reason to hold it. Calls are recorded as strings and whole lists are compared, so their order
 * counts as well as their content. Where a loss of the cape matters, a real CapeKeeper over a
 * failing SDK is put behind the output, on a clock that moves only when the test moves it.
 */
#include "cape/CapeOutput.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/RecordingCape.h"

namespace tremblet {
namespace {

using Calls = std::vector<std::string>;

using FakeCape = testing::RecordingCape;

// Answers whatever the test has put in its two public fields. PlayingNow is what a replay brings
// back, an effect and its level; StoppedAtPause is what a pause stops. With either one empty, the
// output makes no such call for this effect.
class FakeEffect : public OutputEffect {
public:
    std::optional<EffectPlaying> PlayingNow() const override { return playing; }
    std::optional<int32_t> StoppedAtPause() const override { return stopped; }
    std::optional<EffectPlaying> playing;
    std::optional<int32_t> stopped;
};

// A keeper's SDK whose effect calls fail while `fail` is set, and are written down.
class FailingSdk : public CapeSdk {
public:
    // Opening, creating and loading succeed even while `fail` is set, so a return of the cape is
    // refused only by the effect calls.
    int32_t Open(int32_t& status) override { return status = 0; }
    int32_t Version(uint32_t& version) override { return static_cast<int32_t>(version = 0); }
    // A return makes every effect afresh, under handles of the cape's own choosing.
    int32_t CreateEffect(int32_t& effect) override {
        effect = nextEffect++;
        return 0;
    }
    int32_t LoadEffect(int32_t, const std::wstring&) override { return 0; }
    int32_t PlayEffect(int32_t effect, int32_t) override { return Call("play", effect); }
    int32_t StopEffect(int32_t effect) override { return Call("stop", effect); }
    int32_t SetEffectLevel(int32_t effect, int32_t) override { return Call("level", effect); }
    int32_t Close() override {
        calls.push_back("close");
        return 0;
    }
    bool fail = true;
    // Far from the 7 and 8 that the tests track, so a call list shows whether an effect went out
    // under its old handle or its new one: after a return the first tracked is 100, the second
    // 101.
    int32_t nextEffect = 100;
    Calls calls;

private:
    // Writes the call down before its result is decided, so a refused call is in the list too.
    // Level and repeat count are left out: "level 100" in the lists below is a level set on handle
    // 100, not a level of 100.
    int32_t Call(const std::string& name, int32_t effect) {
        calls.push_back(name + " " + std::to_string(effect));
        // The literal does not fit in int32_t and is unsigned; the cast makes it a negative
        // result, where 0 means success.
        return fail ? static_cast<int32_t>(0x8007048F) : 0;
    }
};

constexpr HoldReason kPaused = HoldReason::kGamePaused;
constexpr HoldReason kTest = HoldReason::kCapeTest;
constexpr HoldReason kClosing = HoldReason::kClosing;

class CapeOutputTest : public ::testing::Test {
protected:
    // The shake is added before the gun, and replays follow that order. Attaching the cape makes
    // no call of its own: the first Take after one Replay holds that replay alone.
    CapeOutputTest() {
        shake.playing = EffectPlaying{7, 35};
        shake.stopped = 7;
        gun.playing = EffectPlaying{8, 100};
        gun.stopped = 8;
        output.AddEffect(shake);
        output.AddEffect(gun);
        output.SetCape(&cape);
    }
    Calls Take() { return std::exchange(cape.calls, {}); }

    // Cape and effects are declared before `output`, so they outlive it. The output keeps hold of
    // the effects: a later change to `shake.playing` shows in the next replay.
    FakeCape cape;
    FakeEffect shake;
    FakeEffect gun;
    CapeOutput output;
};

// Each caller's calls under each reason: the effects' only while nothing holds the cape, the
// test's through its own hold and the game's pause, the close's through everything.
TEST_F(CapeOutputTest, WhoseCallsPassWhichReason) {
    struct Row {
        const char* name;
        std::vector<HoldReason> held;
        Calls effects;  // Play, SetLevel, Stop
        Calls test;     // TestPlay, TestStop
        Calls close;    // StopBeforeClose
    };
    // Each caller has its own effect, 1, 2 or 3, so a call that slips through tells who made it.
    // TestPlay's level of 50 becomes a second call after its play.
    const Calls kEffects = {"play 1 -1", "level 1 40", "stop 1"};
    const Calls kTestCalls = {"play 2 -1", "level 2 50", "stop 2"};
    const Calls kClose = {"stop 3"};
    const std::vector<Row> rows = {
        {"free", {}, kEffects, kTestCalls, kClose},
        {"game paused", {kPaused}, {}, kTestCalls, kClose},
        {"testing", {kTest}, {}, kTestCalls, kClose},
        {"paused and testing", {kPaused, kTest}, {}, kTestCalls, kClose},
        {"closing", {kClosing}, {}, {}, kClose},
        {"testing and closing", {kTest, kClosing}, {}, {}, kClose},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new output for each row, so no hold carries over to the next. It has no effects added,
        // so a hold finds nothing to stop.
        CapeOutput fresh;
        fresh.SetCape(&cape);
        for (HoldReason reason : row.held) {
            fresh.Hold(reason);
        }
        EXPECT_EQ(fresh.Held(), !row.held.empty());
        Take();
        fresh.Play(1);
        fresh.SetLevel(1, 40);
        fresh.Stop(1);
        EXPECT_EQ(Take(), row.effects);
        fresh.TestPlay(2, 50);
        fresh.TestStop(2);
        EXPECT_EQ(Take(), row.test);
        fresh.StopBeforeClose(3);
        EXPECT_EQ(Take(), row.close);
    }
}

TEST_F(CapeOutputTest, WithoutACapeNoCallIsMade) {
    // The fixture's cape is detached but still alive, so a call that reached it all the same would
    // show in Take.
    output.SetCape(nullptr);
    EXPECT_FALSE(output.HasCape());
    output.Play(1);
    output.Stop(1);
    output.TestPlay(2, 50);
    output.StopBeforeClose(3);
    output.Replay();
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(CapeOutputTest, ReplayPlaysEachEffectThenItsLevelInTheOrderAdded) {
    output.Replay();
    EXPECT_EQ(Take(), (Calls{"play 7 -1", "level 7 35", "play 8 -1", "level 8 100"}));
    shake.playing.reset();
    output.Replay();
    EXPECT_EQ(Take(), (Calls{"play 8 -1", "level 8 100"}));
}

TEST_F(CapeOutputTest, ThePauseStopsWhatPlaysAndOnlyTheLastReasonsEndReplays) {
    gun.stopped.reset();  // a gun not held has nothing to stop
    output.Hold(kPaused);
    EXPECT_EQ(Take(), Calls{"stop 7"});
    output.Hold(kTest);
    output.Release(kPaused);
    EXPECT_EQ(Take(), Calls{}) << "the test still holds it";
    EXPECT_TRUE(output.HeldBy(kTest));
    // The gun is replayed although the pause stopped nothing of it: a replay asks what is playing
    // now, not what was stopped.
    output.Release(kTest);
    EXPECT_EQ(Take(), (Calls{"play 7 -1", "level 7 35", "play 8 -1", "level 8 100"}));
    output.Release(kTest);
    EXPECT_EQ(Take(), Calls{}) << "a reason that did not hold it ends nothing";
}

TEST_F(CapeOutputTest, APauseThatBeginsWhileTheTestRunsStopsNothing) {
    // The one Take below covers both holds: the test's hold stops nothing by itself, and the pause
    // finds the cape already held.
    output.Hold(kTest);
    output.Hold(kPaused);
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(CapeOutputTest, TheKeepersLossHoldsTheCapeUntilItIsBackAndThenItIsReplayed) {
    FailingSdk sdk;
    TimePoint now{};
    CapeKeeper keeper(sdk, {}, [&] { return now; });
    keeper.Track(7, L"shake.qve");
    keeper.Track(8, L"gun.qve", 0);
    // Given twice: as the cape that takes the calls, and as the keeper whose state is asked.
    output.SetCape(&keeper, &keeper);
    EXPECT_FALSE(output.HeldBy(HoldReason::kCapeLost));
    output.Play(7);  // refused: lost
    EXPECT_TRUE(output.HeldBy(HoldReason::kCapeLost));
    output.SetLevel(7, 35);
    output.TryCapeBack();
    EXPECT_EQ(sdk.calls, Calls{"play 7"}) << "held, and no try before the keeper's time";
    // Once the keeper has the cape back the output is free again, and plays what is wanted.
    sdk.fail = false;
    // The clock has stood still since the refused play, so this is the very moment the first retry
    // is due.
    now += kFirstRetry;
    output.TryCapeBack();
    EXPECT_FALSE(output.Held());
    // The return closes the cape the SDK may still count open; the effects' handles are new.
    EXPECT_EQ(sdk.calls,
              (Calls{"play 7", "close", "play 100", "level 100", "play 101", "level 101"}));
}

TEST_F(CapeOutputTest, ACapeThatComesBackWhileTheGameIsPausedStaysStill) {
    FailingSdk sdk;
    TimePoint now{};
    CapeKeeper keeper(sdk, {}, [&] { return now; });
    keeper.Track(7, L"shake.qve");
    keeper.Track(8, L"gun.qve", 0);
    output.SetCape(&keeper, &keeper);
    output.Play(7);  // refused: lost
    output.Hold(kPaused);
    sdk.calls.clear();
    sdk.fail = false;
    now += kFirstRetry;
    output.TryCapeBack();
    EXPECT_FALSE(output.HeldBy(HoldReason::kCapeLost));
    EXPECT_EQ(sdk.calls, Calls{"close"}) << "the return's own close, and nothing played";
    // The pause was the last reason left, so the replay comes only here, under the handles the
    // return has made.
    output.Release(kPaused);
    EXPECT_EQ(sdk.calls, (Calls{"close", "play 100", "level 100", "play 101", "level 101"}));
}

TEST_F(CapeOutputTest, WhileLostOnlyStopsGoToTheKeeper) {
    // A cape whose state says lost: the output asks the keeper, the calls go to `cape`.
    FailingSdk sdk;
    CapeKeeper keeper(sdk, {}, [] { return TimePoint{}; });
    keeper.Track(7, L"shake.qve");
    // Refused on the keeper directly, so the output can learn of the loss only from the keeper's
    // state.
    keeper.qvPlayEffect(7, kPlayForever);  // refused: lost
    ASSERT_EQ(keeper.GetState(), CapeKeeper::State::kLost);
    output.SetCape(&cape, &keeper);
    output.Play(1);
    output.SetLevel(1, 40);
    output.TestPlay(2, 50);
    output.Replay();
    EXPECT_EQ(Take(), Calls{});
    output.Stop(1);
    output.TestStop(2);
    output.StopBeforeClose(3);
    EXPECT_EQ(Take(), (Calls{"stop 1", "stop 2", "stop 3"}));
}

}  // namespace
}  // namespace tremblet

/*
 * Drives a CapeKeeper against a fake SDK, a clock that moves only when a test moves it, and a list
 * that collects the lines it writes, then compares the SDK calls, the lines and the keeper's state
 * with what is expected. Most tests follow one path: effects are made known to the keeper, a
 * scripted result makes it take the cape for lost, time passes, and TryReturn opens the cape and
 * makes the effects again under new handles. One table feeds single results straight to Weigh, and
 * another runs sequences of calls through a keeper. The last tests call back into the keeper from
 * inside an SDK call, as a nested message loop would.
 */
#include "cape/CapeKeeper.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/FakeCapeSdk.h"

namespace tremblet {
namespace {

using Lines = std::vector<std::string>;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

using testing::FakeSdk;
using testing::kFail;
using testing::kNotConnected;

// Holds what a keeper needs around it. Time stands still unless Wait is called, so two calls in a
// row happen at the same instant. Some tests build a keeper and a FakeSdk of their own for each
// row, but these still read now_, which keeps running from row to row.
class CapeKeeperTest : public ::testing::Test {
protected:
    // Lines written since the last look, and calls made since the last look.
    Lines TakeLog() { return std::exchange(log_, {}); }
    Lines TakeCalls() { return std::exchange(sdk_.calls, {}); }
    void Wait(milliseconds time) { now_ += time; }

    // A cape opened at start with the shake as effect 1 and weapon 0 as effect 2.
    void Open() {
        // Track hands over effects that already have handles, so it makes no SDK call: the first
        // test finds nothing in the call list from it. 1 and 2 stay the numbers callers use, even
        // after a return has given the effects other handles in the SDK.
        keeper_.Track(1, L"shake.qve");
        keeper_.Track(2, L"guns.qve", 0);
    }
    // One kNotConnected result is enough for a loss. The scripted results are then cleared, so
    // that later calls succeed unless a test says otherwise, and the lists are emptied, so that a
    // test sees just what follows the loss. No time passes here: the first try is due one second
    // after this call.
    void Lose() {
        sdk_.results["qvSetEffectLevel"] = kNotConnected;
        keeper_.qvSetEffectLevel(1, 35);
        sdk_.results.clear();
        TakeCalls();
        TakeLog();
    }

    FakeSdk sdk_;
    TimePoint now_{};
    Lines log_;
    // Declared last, because it refers to the three members above: they are built before it and
    // destroyed after it.
    CapeKeeper keeper_{sdk_, [this](std::string_view line) { log_.emplace_back(line); },
                       [this] { return now_; }};
};

TEST_F(CapeKeeperTest, WhileNoCallFailsEveryCallGoesThroughAsItCame) {
    Open();
    keeper_.qvSetEffectLevel(1, 35);
    keeper_.qvPlayEffect(2, -1);
    keeper_.qvStopEffect(2);
    keeper_.qvSetEffectLevel(0, 40);  // an effect that was never made: its handle as it came
    Wait(5s);
    // An open cape has nothing to return to, so TryReturn answers false and makes no SDK call,
    // however long the wait was.
    EXPECT_FALSE(keeper_.TryReturn());
    EXPECT_EQ(TakeCalls(), (Lines{"qvSetEffectLevel 1 35", "qvPlayEffect 2 -1", "qvStopEffect 2",
                                  "qvSetEffectLevel 0 40"}));
    EXPECT_EQ(TakeLog(), Lines{});
}

TEST_F(CapeKeeperTest, EachEffectCallThatSaysTheCapeIsGoneLosesItWithOneLine) {
    struct Row {
        const char* method;
        std::function<void(CapeKeeper&)> call;
        int32_t result;
        // kNotConnected settles it at the first call, while kFail needs two in a row.
        int calls;  // refused calls until the loss
        std::string line;
    };
    const Row rows[] = {
        {"qvPlayEffect", [](CapeKeeper& k) { k.qvPlayEffect(1, -1); }, kNotConnected, 1,
         "Cape lost: qvPlayEffect failed, result 0x8007048F"},
        // Effect 2 plays (its level set it going): a stop it refuses counts.
        {"qvStopEffect", [](CapeKeeper& k) { k.qvStopEffect(2); }, kFail, 2,
         "Cape lost: qvStopEffect failed, result 0x80004005"},
        {"qvSetEffectLevel", [](CapeKeeper& k) { k.qvSetEffectLevel(1, 35); }, kNotConnected, 1,
         "Cape lost: qvSetEffectLevel failed, result 0x8007048F"},
        {"qvSetEffectLevel", [](CapeKeeper& k) { k.qvSetEffectLevel(1, 35); }, kFail, 2,
         "Cape lost: qvSetEffectLevel failed, result 0x80004005"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        FakeSdk sdk;
        Lines log;
        CapeKeeper keeper(
            sdk, [&](std::string_view line) { log.emplace_back(line); }, [this] { return now_; });
        keeper.Track(1, L"shake.qve");
        keeper.Track(2, L"guns.qve", 0);
        // Sets effect 2 going, since a refused stop counts only for an effect that plays. It must
        // come before the failing result is set, or in the level rows this call would itself be
        // refused.
        keeper.qvSetEffectLevel(2, 100);
        sdk.results[row.method] = row.result;
        // Runs one time less than the row's count: not at all for kNotConnected, once for kFail.
        for (int call = 1; call < row.calls; ++call) {
            row.call(keeper);
            EXPECT_EQ(keeper.GetState(), CapeKeeper::State::kOpen) << "one refusal is a doubt";
        }
        row.call(keeper);
        EXPECT_EQ(keeper.GetState(), CapeKeeper::State::kLost);
        EXPECT_EQ(log, Lines{row.line});
        // Lost: no play or level reaches the cape, a stop still does (its result not looked
        // at), and nothing more is written.
        sdk.calls.clear();
        // The failing result is still set. In the qvStopEffect row the stop that goes through is
        // thus refused once more, and the log must still hold a single line.
        keeper.qvSetEffectLevel(1, 40);
        keeper.qvPlayEffect(2, -1);
        keeper.qvStopEffect(2);
        EXPECT_EQ(sdk.calls, Lines{"qvStopEffect 2"});
        EXPECT_EQ(log.size(), 1u);
    }
}

TEST_F(CapeKeeperTest, TriedOnceASecondAndFoundWithEveryEffectMadeAfresh) {
    Open();
    Lose();
    // The cape still answers "not connected": the cape the SDK counts open is closed first,
    // then one qvOpen a second, nothing else.
    sdk_.openStatus = 2;
    // One millisecond short of the first delay. The next wait brings the clock to 1999 ms after
    // the loss, so that try is due.
    Wait(999ms);
    EXPECT_FALSE(keeper_.TryReturn());
    EXPECT_EQ(TakeCalls(), Lines{});
    Wait(1000ms);
    EXPECT_FALSE(keeper_.TryReturn());
    EXPECT_EQ(TakeCalls(), (Lines{"qvClose", "qvOpen"}));
    // An open that finds no cape leaves the delay at one second, so each pass is due again after
    // 1000 ms. The second TryReturn of a pass comes at the same instant and must not reach the
    // SDK. No further qvClose appears, as the first try already closed the cape.
    for (int second = 0; second < 2; ++second) {
        Wait(1000ms);
        EXPECT_FALSE(keeper_.TryReturn());
        EXPECT_FALSE(keeper_.TryReturn()) << "once a second";
        EXPECT_EQ(TakeCalls(), Lines{"qvOpen"});
    }
    // Back: every effect made and loaded again (the old ones went with the close), one line.
    sdk_.openStatus = 0;
    Wait(1000ms);
    EXPECT_TRUE(keeper_.TryReturn());
    EXPECT_EQ(TakeCalls(),
              (Lines{"qvOpen", "qvCreateEffect -> 10", "qvLoadEffectFromFile 10 shake.qve",
                     "qvCreateEffect -> 11", "qvLoadEffectFromFile 11 guns.qve"}));
    EXPECT_EQ(TakeLog(), Lines{"Cape is back"});
    EXPECT_EQ(keeper_.GetState(), CapeKeeper::State::kOpen);
    // The controller's handles now reach the new effects.
    keeper_.qvPlayEffect(1, -1);
    // The keeper translates: the caller's 1 goes out as 10 and 2 as 11.
    keeper_.qvSetEffectLevel(2, 80);
    EXPECT_EQ(TakeCalls(), (Lines{"qvPlayEffect 10 -1", "qvSetEffectLevel 11 80"}));
    EXPECT_FALSE(keeper_.TryReturn());
}

TEST_F(CapeKeeperTest, RetryDelayTable) {
    // What happens after each try: the delay to the next one.
    struct Row {
        const char* name;
        std::vector<milliseconds> delays;  // after successive losses, each right after a return
        milliseconds upFor;                // how long the cape plays after each return
    };
    // In the first row each delay is twice the last until 16 s would give 32 s, which is cut to 30
    // s. The last two rows fix the border: 4900 ms of play still doubles the delay, exactly 5000
    // ms puts it back to one second.
    const Row rows[] = {
        {"lost again at once: doubled up to 30 s", {1s, 2s, 4s, 8s, 16s, 30s, 30s}, 0ms},
        {"lost again within 5 s: doubled too", {1s, 2s, 4s}, 4900ms},
        {"lost after playing 5 s: a second again", {1s, 1s, 1s}, 5000ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSdk sdk;
        // The callback for lines is left empty although each loss and return has a line to write,
        // so the keeper must cope with having none.
        CapeKeeper keeper(sdk, {}, [this] { return now_; });
        keeper.Track(1, L"shake.qve");
        // Stays set for the whole row, so each play is a loss. The returns still succeed, because
        // a return makes and loads effects but plays none.
        sdk.results["qvPlayEffect"] = kNotConnected;
        keeper.qvPlayEffect(1, -1);
        for (const milliseconds delay : row.delays) {
            EXPECT_EQ(keeper.RetryDelay(), delay);
            // Checks both sides of the delay: no try 1 ms early, a successful one on the exact
            // millisecond.
            Wait(delay - 1ms);
            EXPECT_FALSE(keeper.TryReturn());
            Wait(1ms);
            EXPECT_TRUE(keeper.TryReturn());
            Wait(row.upFor);
            // Loses the cape again, which sets the delay that the next pass checks.
            keeper.qvPlayEffect(1, -1);
        }
    }
}

// Losing the cape right after each return puts losses and returns at 0, 1, 3, 7, 15 and 31 s. That
// would be 1 + 5 * 2 = 11 lines in the first minute, of which the limit lets 4 through. Later,
// with a try each 30 s, two returns and two losses a minute come to about four lines.
TEST_F(CapeKeeperTest, AFlappingCapeWritesAtMostFourLinesAMinute) {
    Open();
    sdk_.results["qvPlayEffect"] = kNotConnected;
    keeper_.qvPlayEffect(1, -1);
    const TimePoint start = now_;
    size_t firstMinute = 0;
    while (now_ - start < 10min) {
        Wait(100ms);
        if (keeper_.TryReturn()) {
            keeper_.qvPlayEffect(1, -1);
        }
        // Met exactly once, because steps of 100 ms land on 60 s. With a step that does not divide
        // 60 s, firstMinute would stay 0 and the check below would fail.
        if (now_ - start == 60s) {
            firstMinute = log_.size();
        }
    }
    EXPECT_EQ(firstMinute, 4u);
    EXPECT_LE(log_.size(), 4u * 10);
    EXPECT_GE(log_.size(), 2u * 10) << "a line per loss and return while the limit allows";
}

TEST_F(CapeKeeperTest, ATryThatCannotMakeTheShakeEffectFailsAndBacksOff) {
    Open();
    Lose();
    // The cape opens but the shake effect cannot be made, so the try as a whole fails. Unlike a
    // failed qvOpen, which keeps the delay at 1 s, this doubles it to 2 s.
    sdk_.results["qvCreateEffect"] = kFail;
    Wait(1s);
    EXPECT_FALSE(keeper_.TryReturn());
    EXPECT_EQ(keeper_.GetState(), CapeKeeper::State::kLost);
    EXPECT_EQ(keeper_.RetryDelay(), 2s);
    EXPECT_EQ(TakeLog(), Lines{}) << "the same loss";
}

TEST_F(CapeKeeperTest, AWeaponThatCannotBeLoadedAgainStaysOffWithALine) {
    Open();
    Lose();
    // Refuses both files, yet the two effects are treated differently. The shake is still played
    // under its new handle and gets no line, while the weapon gets a line and its calls are held
    // back. Neither stops the return from succeeding.
    sdk_.results["qvLoadEffectFromFile"] = kFail;
    Wait(1s);
    EXPECT_TRUE(keeper_.TryReturn()) << "a shake effect that did not load plays as at start";
    EXPECT_EQ(TakeLog(),
              (Lines{"Weapon 0: qvLoadEffectFromFile failed, result 0x80004005 (Weapon0Eff)",
                     "Cape is back"}));
    TakeCalls();
    // Dropped by the keeper: the list below holds the shake's play alone.
    keeper_.qvPlayEffect(2, -1);
    keeper_.qvPlayEffect(1, -1);
    EXPECT_EQ(TakeCalls(), Lines{"qvPlayEffect 10 -1"});
}

TEST_F(CapeKeeperTest, ACapeNotThereAtStartIsOpenedWithItsEffectsOnceItIs) {
    keeper_.AwaitCape();
    // Handles are given out before the SDK has made anything. They must differ from each other and
    // stay valid for the caller once the real effects exist.
    const int32_t shake = keeper_.AwaitEffect(L"shake.qve");
    const int32_t gun = keeper_.AwaitEffect(L"guns.qve", 1);
    EXPECT_NE(shake, gun);
    // This level is dropped, not kept for later: no qvSetEffectLevel follows the loading of the
    // effects below.
    keeper_.qvSetEffectLevel(shake, 35);
    EXPECT_EQ(TakeCalls(), Lines{}) << "no effect call before the cape is there";
    sdk_.openStatus = 2;
    Wait(1s);
    EXPECT_FALSE(keeper_.TryReturn());
    EXPECT_EQ(TakeCalls(), Lines{"qvOpen"});
    sdk_.openStatus = 0;
    Wait(1s);
    EXPECT_TRUE(keeper_.TryReturn());
    // No qvClose comes first, as nothing was opened before, and the version is asked for once the
    // open has succeeded. After a loss the order differs: a close, and no qvGetVersion.
    EXPECT_EQ(TakeCalls(), (Lines{"qvOpen", "qvGetVersion", "qvCreateEffect -> 10",
                                  "qvLoadEffectFromFile 10 shake.qve", "qvCreateEffect -> 11",
                                  "qvLoadEffectFromFile 11 guns.qve"}));
    EXPECT_EQ(TakeLog(), Lines{"SDK ver: 0.7"});
    keeper_.qvSetEffectLevel(shake, 35);
    keeper_.qvStopEffect(gun);
    EXPECT_EQ(TakeCalls(), (Lines{"qvSetEffectLevel 10 35", "qvStopEffect 11"}));
}

TEST_F(CapeKeeperTest, ACapeFoundAtLastThatCannotMakeTheShakeEffectIsTriedAgainAsNotThereYet) {
    keeper_.AwaitCape();
    const int32_t shake = keeper_.AwaitEffect(L"shake.qve");
    sdk_.results["qvCreateEffect"] = kFail;
    Wait(1s);
    EXPECT_FALSE(keeper_.TryReturn());
    // A failed first opening goes back to kAbsent, not kLost, which is why the later success
    // writes no "Cape is back".
    EXPECT_EQ(keeper_.GetState(), CapeKeeper::State::kAbsent);
    EXPECT_EQ(TakeLog(), Lines{"SDK ver: 0.7"});
    sdk_.results.clear();
    // Two seconds rather than one, to leave room for the delay that a failed effect doubles.
    Wait(2s);
    EXPECT_TRUE(keeper_.TryReturn());
    EXPECT_EQ(TakeLog(), Lines{}) << "the version once, and no return of a cape never lost";
    keeper_.qvSetEffectLevel(shake, 35);
    EXPECT_EQ(sdk_.calls.back(), "qvSetEffectLevel 10 35");
}

TEST_F(CapeKeeperTest, AFailedOpenIsNoReturn) {
    Open();
    Lose();
    sdk_.results["qvOpen"] = kFail;
    Wait(1s);
    EXPECT_FALSE(keeper_.TryReturn());
    EXPECT_EQ(TakeCalls(), (Lines{"qvClose", "qvOpen"}));
    // A failed open does not lengthen the delay, so a cape plugged in again is found within about
    // a second.
    EXPECT_EQ(keeper_.RetryDelay(), 1s);
    // The cape was closed: the next try opens it without another close.
    Wait(1s);
    EXPECT_FALSE(keeper_.TryReturn());
    EXPECT_EQ(TakeCalls(), Lines{"qvOpen"});
}

// The rule itself, row by row: what one call's result says of the cape.
TEST(CapeLossRule, WhatOneCallSays) {
    // The value is too large for a positive int32_t, so the cast turns it into a negative number.
    // The sign is what marks a failure: the S_FALSE row has the result 1 and still counts as
    // answered.
    constexpr int32_t kHandle = static_cast<int32_t>(0x80070006);
    struct Row {
        EffectCall call;
        EffectKnown effect;
        // Whether the effect was playing when the call was made. It decides the stop rows: the
        // same kFail is kRefused with true and kNothing with false.
        bool playing;
        int32_t result;
        Evidence evidence;
        const char* why;
    };
    const Row rows[] = {
        {EffectCall::kLevel, EffectKnown::kReady, true, 0, Evidence::kAnswered, "a level taken"},
        {EffectCall::kPlay, EffectKnown::kReady, false, 1, Evidence::kAnswered, "S_FALSE is done"},
        {EffectCall::kStop, EffectKnown::kReady, true, 0, Evidence::kAnswered, "a stop taken"},
        {EffectCall::kLevel, EffectKnown::kReady, true, kFail, Evidence::kRefused,
         "a refused level"},
        {EffectCall::kPlay, EffectKnown::kReady, false, kFail, Evidence::kRefused,
         "a refused play"},
        {EffectCall::kStop, EffectKnown::kReady, true, kFail, Evidence::kRefused,
         "a refused stop of what plays"},
        {EffectCall::kLevel, EffectKnown::kReady, true, kNotConnected, Evidence::kGone,
         "the SDK says the device is not connected"},
        {EffectCall::kStop, EffectKnown::kReady, true, kNotConnected, Evidence::kGone,
         "the same for a stop of what plays"},
        {EffectCall::kStop, EffectKnown::kReady, false, kFail, Evidence::kNothing,
         "nothing to stop: an SDK may refuse it"},
        {EffectCall::kStop, EffectKnown::kReady, false, kNotConnected, Evidence::kNothing,
         "nothing to stop, whatever the code"},
        {EffectCall::kLevel, EffectKnown::kUnknown, false, kHandle, Evidence::kNothing,
         "handle 0 after a failed qvCreateEffect"},
        {EffectCall::kPlay, EffectKnown::kUnknown, false, kNotConnected, Evidence::kNothing,
         "a handle the cape never gave"},
        {EffectCall::kLevel, EffectKnown::kNotLoaded, true, kFail, Evidence::kNothing,
         "an effect whose file was refused"},
        {EffectCall::kLevel, EffectKnown::kNotLoaded, true, 0, Evidence::kNothing,
         "nor does its success say anything"},
    };
    // The rows need no keeper, as Weigh judges one call from these four values alone. Counting
    // refusals over several calls is left to the keeper and tested in the next table.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(Weigh({row.call, row.effect, row.playing, row.result}), row.evidence);
    }
}

// Runs of calls through the keeper, each row a cape at start with the shake (1) and weapon 0
// (2) made and loaded, or the shake's file refused: the calls with the results the SDK gives,
// and whether the cape is lost at the end.
TEST_F(CapeKeeperTest, LossTable) {
    struct Call {
        EffectCall call;
        int32_t effect;
        // What the SDK answers, not a level: each kLevel call below sends 35, and a 0 here means
        // the call was taken.
        int32_t result;
    };
    struct Row {
        const char* name;
        bool shakeLoaded;
        std::vector<Call> calls;
        bool lost;
    };
    using enum EffectCall;
    // Refusals are counted by kind of call, not by effect. A level refused on effect 1 and then on
    // effect 2 makes two in a row and loses the cape. A taken level does not clear a refused play,
    // so play refused, level taken, play refused is a loss too, while a taken play in between
    // clears it. A refused stop leaves the effect playing, so the gun's second refused stop counts
    // as well.
    const Row rows[] = {
        {"a level refused once, then taken",
         true,
         {{kLevel, 1, kFail}, {kLevel, 1, 0}, {kLevel, 1, kFail}},
         false},
        {"two levels refused in a row", true, {{kLevel, 1, kFail}, {kLevel, 1, kFail}}, true},
        {"each effect's level refused once", true, {{kLevel, 1, kFail}, {kLevel, 2, kFail}}, true},
        {"a play refused, a level taken, a play refused",
         true,
         {{kPlay, 1, kFail}, {kLevel, 1, 0}, {kPlay, 1, kFail}},
         true},
        {"a refused play between taken ones",
         true,
         {{kPlay, 1, kFail}, {kPlay, 1, 0}, {kPlay, 1, kFail}},
         false},
        {"stops of an effect that is not playing, refused",
         true,
         {{kStop, 1, kFail}, {kStop, 1, kFail}, {kStop, 2, kFail}, {kStop, 2, kFail}},
         false},
        {"a level of 0 stopped it, silence stops it again (refused)",
         true,
         {{kLevel, 1, 0},
          {kStop, 1, 0},
          {kStop, 1, kFail},
          {kStop, 1, kFail},
          {kLevel, 1, 0},
          {kStop, 1, 0},
          {kStop, 1, kFail}},
         false},
        {"a playing gun's stop refused twice",
         true,
         {{kPlay, 2, 0}, {kStop, 2, kFail}, {kStop, 2, kFail}},
         true},
        {"handle 0, refused every time",
         true,
         {{kLevel, 0, kFail}, {kLevel, 0, kFail}, {kPlay, 0, kNotConnected}, {kStop, 0, kFail}},
         false},
        {"a shake whose file was refused, its calls refused",
         false,
         {{kLevel, 1, kFail}, {kLevel, 1, kFail}, {kPlay, 1, kNotConnected}},
         false},
        {"the device not connected", true, {{kLevel, 1, kNotConnected}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSdk sdk;
        CapeKeeper keeper(sdk, {}, [this] { return now_; });
        // The last argument says whether the file was loaded. With false the shake's calls still
        // go out, but their results say nothing of the cape, not even kNotConnected.
        keeper.Track(1, L"shake.qve", std::nullopt, row.shakeLoaded);
        keeper.Track(2, L"guns.qve", 0);
        for (const Call& c : row.calls) {
            // A loss may come only with a row's last call. After an earlier one the keeper would
            // hold calls back and the rest of the row would test nothing.
            ASSERT_EQ(keeper.GetState(), CapeKeeper::State::kOpen) << "lost too early";
            // Leaves a scripted result for this call's method alone, so the result of the call
            // before cannot leak into it.
            sdk.results.clear();
            const char* method = c.call == kPlay   ? "qvPlayEffect"
                                 : c.call == kStop ? "qvStopEffect"
                                                   : "qvSetEffectLevel";
            sdk.results[method] = c.result;
            switch (c.call) {
                case kPlay:
                    keeper.qvPlayEffect(c.effect, -1);
                    break;
                case kStop:
                    keeper.qvStopEffect(c.effect);
                    break;
                case kLevel:
                    keeper.qvSetEffectLevel(c.effect, 35);
                    break;
            }
        }
        EXPECT_EQ(keeper.GetState(),
                  row.lost ? CapeKeeper::State::kLost : CapeKeeper::State::kOpen);
        EXPECT_EQ(sdk.calls.size(), row.calls.size()) << "every call went out";
    }
}

// The close at exit may come inside any call of a return (an SDK call that handles window
// messages lets the end of the session run there): the return stops at its next step, and
// nothing follows the close, no effect made or loaded on the closed cape.
TEST_F(CapeKeeperTest, NothingOfAReturnFollowsTheCloseAtExit) {
    for (const char* inside :
         {"qvClose", "qvOpen", "qvGetVersion", "qvCreateEffect", "qvLoadEffectFromFile"}) {
        SCOPED_TRACE(inside);
        FakeSdk sdk;
        CapeKeeper keeper(sdk, {}, [this] { return now_; });
        // The version is asked for only when a cape is opened for the first time, so that case
        // starts without a cape. The others start from a loss, since only then does a return begin
        // with qvClose.
        const bool absent = std::string(inside) == "qvGetVersion";
        if (absent) {
            keeper.AwaitCape();
            keeper.AwaitEffect(L"shake.qve");
        } else {
            keeper.Track(1, L"shake.qve");
            sdk.results["qvSetEffectLevel"] = kNotConnected;
            keeper.qvSetEffectLevel(1, 35);
            sdk.results.clear();
        }
        sdk.calls.clear();
        bool closed = false;
        sdk.inside = [&](const std::string& method) {
            // The flag is set before Close runs, because Close may itself call qvClose and come
            // back into this hook. Without that order the "qvClose" case would call Close again
            // and again.
            if (method == inside && !std::exchange(closed, true)) {
                keeper.Close();
            }
        };
        Wait(1s);
        EXPECT_FALSE(keeper.TryReturn());
        ASSERT_TRUE(closed);
        // Searches from the end, so it finds the last qvClose even when the return had already
        // made one of its own. That call must be the very last in the list.
        const auto close = std::find(sdk.calls.rbegin(), sdk.calls.rend(), "qvClose");
        ASSERT_NE(close, sdk.calls.rend());
        EXPECT_EQ(close, sdk.calls.rbegin()) << "a call after the close at exit";
        // Closed: nothing more, not even a stop, and no try.
        sdk.inside = nullptr;
        sdk.calls.clear();
        keeper.qvStopEffect(1);
        keeper.qvSetEffectLevel(1, 40);
        // Longer than the longest delay of 30 s, so the false below cannot come from a try that
        // was merely not due yet.
        Wait(60s);
        EXPECT_FALSE(keeper.TryReturn());
        EXPECT_EQ(sdk.calls, Lines{});
    }
}

// Nested in a return (a call that handles window messages runs the next tick): a stop goes to
// no handle the close has given up, and the return goes on.
TEST_F(CapeKeeperTest, AStopInsideAReturnGoesToNoHandleTheCloseGaveUp) {
    Open();
    Lose();
    // At qvOpen the old handles are gone with the close and the new ones are not made yet. A lost
    // cape normally still gets its stops, so this one would go out as handle 2 if the keeper held
    // on to it. The level is held back as for any lost cape. Neither shows up in the calls below,
    // and the return still ends in success.
    sdk_.inside = [&](const std::string& method) {
        if (method == "qvOpen") {
            keeper_.qvStopEffect(2);
            keeper_.qvSetEffectLevel(1, 50);
        }
    };
    Wait(1s);
    EXPECT_TRUE(keeper_.TryReturn());
    EXPECT_EQ(TakeCalls(), (Lines{"qvClose", "qvOpen", "qvCreateEffect -> 10",
                                  "qvLoadEffectFromFile 10 shake.qve", "qvCreateEffect -> 11",
                                  "qvLoadEffectFromFile 11 guns.qve"}));
}

}  // namespace
}  // namespace tremblet

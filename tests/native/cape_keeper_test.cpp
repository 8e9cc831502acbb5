/*
 * Drives a CapeKeeper against a fake SDK and a clock moved by hand, and compares the exact SDK
 * calls and log lines that come out. Effect calls go in with the caller's handles; the keeper
 * passes them on until one returns a failing result, then holds the cape for lost and swallows
 * further calls. TryReturn, called as the clock advances, reopens the cape and makes the effects
 * afresh under new handles, which the caller's old ones then reach. A cape missing at the start
 * takes the same path through AwaitCape and AwaitEffect.
 */
#include "cape/CapeKeeper.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tremblet {
namespace {

using Lines = std::vector<std::string>;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Both values have the top bit set, so the cast gives negative numbers. That is what makes them
// failures: CreateEffect below hands out a handle for any result of 0 or more.
constexpr int32_t kNotConnected = static_cast<int32_t>(0x8007048F);
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);

// An SDK whose calls are written down, each failing with the result set for it. Effects are
// numbered from 10 on each creation.
class FakeSdk : public CapeSdk {
public:
    int32_t Open(int32_t& status) override {
        // The status is filled in whatever the result, so a test can let qvOpen succeed and still
        // report a cape that is not ready (openStatus 2), or fail the call with the status left at
        // 0.
        status = openStatus;
        return Record("qvOpen");
    }
    int32_t Version(uint32_t& version) override {
        version = 7;
        return Record("qvGetVersion");
    }
    int32_t CreateEffect(int32_t& effect) override {
        effect = nextEffect;
        // Recorded before the handle is added, because calls.back() must be this call's own entry.
        // A failed creation stays a bare "qvCreateEffect" and uses up no number: the next success
        // still gets the same one.
        const int32_t result = Record("qvCreateEffect");
        if (result >= 0) {
            calls.back() += " -> " + std::to_string(nextEffect++);
        }
        return result;
    }
    int32_t DeleteEffect(int32_t effect) override {
        return Record("qvDeleteEffect", " " + std::to_string(effect));
    }
    int32_t LoadEffect(int32_t effect, const std::wstring& file) override {
        // The wide name is narrowed character by character, which is enough for the plain ASCII
        // file names used here.
        return Record("qvLoadEffectFromFile",
                      " " + std::to_string(effect) + " " + std::string(file.begin(), file.end()));
    }
    int32_t PlayEffect(int32_t effect, int32_t repeat) override {
        return Record("qvPlayEffect", " " + std::to_string(effect) + " " + std::to_string(repeat));
    }
    int32_t StopEffect(int32_t effect) override {
        return Record("qvStopEffect", " " + std::to_string(effect));
    }
    int32_t SetEffectLevel(int32_t effect, int32_t level) override {
        return Record("qvSetEffectLevel",
                      " " + std::to_string(effect) + " " + std::to_string(level));
    }

    Lines calls;
    std::map<std::string, int32_t> results;  // by method; missing: 0
    int32_t openStatus = 0;
    int32_t nextEffect = 10;

private:
    // Results are looked up by method name without the arguments, so a result set for a method
    // applies to every effect and stays until the test clears it.
    int32_t Record(const std::string& method, const std::string& arguments = "") {
        calls.push_back(method + arguments);
        const auto found = results.find(method);
        return found == results.end() ? 0 : found->second;
    }
};

class CapeKeeperTest : public ::testing::Test {
protected:
    // Lines written since the last look, and calls made since the last look.
    Lines TakeLog() { return std::exchange(log_, {}); }
    Lines TakeCalls() { return std::exchange(sdk_.calls, {}); }
    void Wait(milliseconds time) { now_ += time; }

    // A cape opened at start with the shake as effect 1 and weapon 0 as effect 2.
    void Open() {
        // Track takes handles that count as made and loaded already, and makes no SDK call itself.
        // The shake gives no weapon number; a weapon gives its own as the third argument.
        keeper_.Track(1, L"shake.qve");
        keeper_.Track(2, L"guns.qve", 0);
    }
    // Loses the cape through one failed level call, then clears the results so that later tries
    // succeed unless the test sets a new failure. The clock does not move, so the first try is due
    // 1 s after this.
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
    // Declared last because it works on sdk_, log_ and now_: members are built in order and
    // destroyed in reverse, so those three outlive the keeper.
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
    // Five seconds are far beyond the first retry delay, yet an open cape has nothing to return
    // from, and the call list below shows that no qvOpen was made.
    EXPECT_FALSE(keeper_.TryReturn());
    EXPECT_EQ(TakeCalls(), (Lines{"qvSetEffectLevel 1 35", "qvPlayEffect 2 -1", "qvStopEffect 2",
                                  "qvSetEffectLevel 0 40"}));
    EXPECT_EQ(TakeLog(), Lines{});
}

TEST_F(CapeKeeperTest, EachFailedEffectCallLosesTheCapeWithOneLine) {
    struct Row {
        const char* method;
        std::function<void(CapeKeeper&)> call;
        int32_t result;
        std::string line;
    };
    const Row rows[] = {
        {"qvPlayEffect", [](CapeKeeper& k) { k.qvPlayEffect(1, -1); }, kNotConnected,
         "Cape lost: qvPlayEffect failed, result 0x8007048F"},
        {"qvStopEffect", [](CapeKeeper& k) { k.qvStopEffect(2); }, kFail,
         "Cape lost: qvStopEffect failed, result 0x80004005"},
        {"qvSetEffectLevel", [](CapeKeeper& k) { k.qvSetEffectLevel(1, 35); }, kNotConnected,
         "Cape lost: qvSetEffectLevel failed, result 0x8007048F"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        // Each row gets its own SDK, log and keeper, since a keeper that has lost its cape would
        // swallow the next row's call.
        FakeSdk sdk;
        Lines log;
        CapeKeeper keeper(
            sdk, [&](std::string_view line) { log.emplace_back(line); }, [this] { return now_; });
        keeper.Track(1, L"shake.qve");
        keeper.Track(2, L"guns.qve", 0);
        // Left set after the loss: if the row's method still reached the SDK, it would fail again
        // and could add a second line.
        sdk.results[row.method] = row.result;
        row.call(keeper);
        EXPECT_EQ(keeper.GetState(), CapeKeeper::State::kLost);
        EXPECT_EQ(log, Lines{row.line});
        // Lost: nothing reaches the cape, and nothing more is written.
        sdk.calls.clear();
        keeper.qvSetEffectLevel(1, 40);
        keeper.qvPlayEffect(2, -1);
        keeper.qvStopEffect(1);
        EXPECT_EQ(sdk.calls, Lines{});
        EXPECT_EQ(log.size(), 1u);
    }
}

TEST_F(CapeKeeperTest, TriedOnceASecondAndFoundWithEveryEffectMadeAfresh) {
    Open();
    Lose();
    // The cape still answers "not connected": one qvOpen a second, nothing else.
    sdk_.openStatus = 2;
    // One millisecond short of the first delay, so not even qvOpen may be called.
    Wait(999ms);
    EXPECT_FALSE(keeper_.TryReturn());
    EXPECT_EQ(TakeCalls(), Lines{});
    for (int second = 0; second < 3; ++second) {
        // A cape that is not ready leaves the delay at one second instead of doubling it. The
        // second TryReturn in the same instant makes no call, because the first has already used
        // up this second's try.
        Wait(1000ms);
        EXPECT_FALSE(keeper_.TryReturn());
        EXPECT_FALSE(keeper_.TryReturn()) << "once a second";
        EXPECT_EQ(TakeCalls(), Lines{"qvOpen"});
    }
    // Back: the old handles given up, every effect made and loaded again, one line.
    sdk_.openStatus = 0;
    Wait(1000ms);
    EXPECT_TRUE(keeper_.TryReturn());
    // Old handles are deleted before new ones are made, and effects are made in the order they
    // were tracked: the caller's 1 becomes 10 and 2 becomes 11.
    EXPECT_EQ(TakeCalls(), (Lines{"qvOpen", "qvDeleteEffect 1", "qvDeleteEffect 2",
                                  "qvCreateEffect -> 10", "qvLoadEffectFromFile 10 shake.qve",
                                  "qvCreateEffect -> 11", "qvLoadEffectFromFile 11 guns.qve"}));
    EXPECT_EQ(TakeLog(), Lines{"Cape is back"});
    EXPECT_EQ(keeper_.GetState(), CapeKeeper::State::kOpen);
    // The controller's handles now reach the new effects.
    keeper_.qvPlayEffect(1, -1);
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
    const Row rows[] = {
        {"lost again at once: doubled up to 30 s", {1s, 2s, 4s, 8s, 16s, 30s, 30s}, 0ms},
        {"lost again within 5 s: doubled too", {1s, 2s, 4s}, 4900ms},
        {"lost after playing 5 s: a second again", {1s, 1s, 1s}, 5000ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSdk sdk;
        CapeKeeper keeper(sdk, {}, [this] { return now_; });
        keeper.Track(1, L"shake.qve");
        // Opening and creating still succeed, so each try returns the cape and the next play loses
        // it again.
        sdk.results["qvPlayEffect"] = kFail;
        keeper.qvPlayEffect(1, -1);
        for (const milliseconds delay : row.delays) {
            EXPECT_EQ(keeper.RetryDelay(), delay);
            // Checks both sides of the limit: with a delay of 4 s, the try at 3999 ms is refused
            // and the one at 4000 ms goes through.
            Wait(delay - 1ms);
            EXPECT_FALSE(keeper.TryReturn());
            Wait(1ms);
            EXPECT_TRUE(keeper.TryReturn());
            // The time between return and next loss decides the next delay. After 4900 ms a delay
            // of 1 s becomes 2 s; after exactly 5000 ms it is 1 s again. Doubling 16 s would give
            // 32 s, which the cap holds at 30 s.
            Wait(row.upFor);
            keeper.qvPlayEffect(1, -1);
        }
    }
}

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
        // The 100 ms steps land exactly on 60 s, so the comparison is met once. By then the loss
        // at 0 s, the return and loss at 1 s and the return at 3 s have used up the four lines;
        // the later ones in that minute are dropped.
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
    sdk_.results["qvCreateEffect"] = kFail;
    Wait(1s);
    EXPECT_FALSE(keeper_.TryReturn());
    EXPECT_EQ(keeper_.GetState(), CapeKeeper::State::kLost);
    // Here the cape opened but could not be used, which doubles the delay from 1 s to 2 s, unlike
    // a failed qvOpen.
    EXPECT_EQ(keeper_.RetryDelay(), 2s);
    EXPECT_EQ(TakeLog(), Lines{}) << "the same loss";
}

TEST_F(CapeKeeperTest, AWeaponThatCannotBeLoadedAgainStaysOffWithALine) {
    Open();
    Lose();
    // Fails the loading of both effects. The shake's failure neither stops the return nor writes a
    // line; the weapon's writes one and switches that weapon off.
    sdk_.results["qvLoadEffectFromFile"] = kFail;
    Wait(1s);
    EXPECT_TRUE(keeper_.TryReturn()) << "a shake effect that did not load plays as at start";
    EXPECT_EQ(TakeLog(),
              (Lines{"Weapon 0: qvLoadEffectFromFile failed, result 0x80004005 (Weapon0Eff)",
                     "Cape is back"}));
    TakeCalls();
    // The handle of the weapon that is off is swallowed, while the shake's still reaches new
    // effect 10.
    keeper_.qvPlayEffect(2, -1);
    keeper_.qvPlayEffect(1, -1);
    EXPECT_EQ(TakeCalls(), Lines{"qvPlayEffect 10 -1"});
}

TEST_F(CapeKeeperTest, ACapeNotThereAtStartIsOpenedWithItsEffectsOnceItIs) {
    keeper_.AwaitCape();
    const int32_t shake = keeper_.AwaitEffect(L"shake.qve");
    const int32_t gun = keeper_.AwaitEffect(L"guns.qve", 1);
    // The handles given out before any effect exists serve as keys to the later ones, so two
    // effects must not share one.
    EXPECT_NE(shake, gun);
    keeper_.qvSetEffectLevel(shake, 35);
    EXPECT_EQ(TakeCalls(), Lines{}) << "no effect call before the cape is there";
    sdk_.openStatus = 2;
    Wait(1s);
    EXPECT_FALSE(keeper_.TryReturn());
    EXPECT_EQ(TakeCalls(), Lines{"qvOpen"});
    sdk_.openStatus = 0;
    Wait(1s);
    EXPECT_TRUE(keeper_.TryReturn());
    // There is no qvDeleteEffect, since no real handles existed before. The version is asked for
    // on this first opening, and its line takes the place of "Cape is back".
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
    // Still absent rather than lost, although qvOpen succeeded: the state changes only once the
    // shake effect is made.
    EXPECT_EQ(keeper_.GetState(), CapeKeeper::State::kAbsent);
    EXPECT_EQ(TakeLog(), Lines{"SDK ver: 0.7"});
    sdk_.results.clear();
    // Long enough for a delay that the failed creation has doubled to 2 s.
    Wait(2s);
    EXPECT_TRUE(keeper_.TryReturn());
    EXPECT_EQ(TakeLog(), Lines{}) << "the version once, and no return of a cape never lost";
    keeper_.qvSetEffectLevel(shake, 35);
    // Effect 10, because the failed creation used up no number.
    EXPECT_EQ(sdk_.calls.back(), "qvSetEffectLevel 10 35");
}

TEST_F(CapeKeeperTest, AFailedOpenIsNoReturn) {
    Open();
    Lose();
    // The status stays 0 here, so the failing result alone must be enough to end the try before
    // any effect is touched.
    sdk_.results["qvOpen"] = kFail;
    Wait(1s);
    EXPECT_FALSE(keeper_.TryReturn());
    EXPECT_EQ(TakeCalls(), Lines{"qvOpen"});
    EXPECT_EQ(keeper_.RetryDelay(), 1s);
}

}  // namespace
}  // namespace tremblet

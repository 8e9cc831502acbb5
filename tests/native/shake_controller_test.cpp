#include "link/ShakeController.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cape/CapeKeeper.h"
#include "tests/ShakeReply.h"

namespace tremblet {
namespace {

using Calls = std::vector<std::string>;
using std::chrono::milliseconds;

// The test's clock: milliseconds since the controller started.
const TimePoint kStart{};
TimePoint At(long ms) {
    return kStart + milliseconds(ms);
}
long Ms(TimePoint t) {
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(t - kStart).count());
}

class FakeLink : public DatagramLink {
public:
    explicit FakeLink(const TimePoint& now) : now_(&now) {}
    void Send(std::string_view datagram) override {
        if (failSends) {
            throw std::runtime_error("host not found");
        }
        sent.emplace_back(datagram);
        sentAt.push_back(*now_);
    }
    std::vector<std::string> sent;
    std::vector<TimePoint> sentAt;
    bool failSends = false;

private:
    const TimePoint* now_;
};

class FakeCape : public ShakeCape {
public:
    explicit FakeCape(TimePoint& now) : now_(&now) {}
    void qvPlayEffect(int32_t effect, int32_t repeat) override {
        Record("play " + std::to_string(effect) + " " + std::to_string(repeat));
    }
    void qvStopEffect(int32_t effect) override {
        if (throwOnStop) {
            throw std::runtime_error("cape gone");
        }
        Record("stop " + std::to_string(effect));
    }
    void qvSetEffectLevel(int32_t effect, int32_t level) override {
        Record("level " + std::to_string(effect) + " " + std::to_string(level));
    }
    Calls calls;
    std::vector<TimePoint> callAt;  // when each call began
    bool throwOnStop = false;
    milliseconds callTakes{0};         // a slow SDK: each call moves the clock on by this
    std::function<void()> duringCall;  // the next call only: as a cape that handles messages
    std::function<void()> eachCall;    // every call, after its time has passed

private:
    void Record(std::string call) {
        calls.push_back(std::move(call));
        callAt.push_back(*now_);
        *now_ += callTakes;
        if (auto during = std::exchange(duringCall, nullptr)) {
            during();
        }
        if (eachCall) {
            eachCall();
        }
    }
    TimePoint* now_;
};

constexpr std::string_view kUnchanged = "(unchanged)";

class FakeView : public ShakeView {
public:
    explicit FakeView(const TimePoint& now) : now_(&now) {}
    void SetStatusText(std::string_view text) override { label10 = text; }
    void SetLevelText(std::string_view text) override { label7 = text; }
    void SetTimerEnabled(bool on) override {
        if (on && !enabled) {
            timerFrom = *now_;
        }
        enabled = on;
    }
    // As the window's timer: a running timer counts the interval from now, the same
    // interval too; a stopped one starts counting when it is enabled.
    void SetTimerInterval(unsigned ms) override {
        interval = ms;
        if (enabled) {
            timerFrom = *now_;
        }
    }
    void Close() override { ++closes; }
    void SetWeaponShown(size_t weapon, bool shown) override { weaponShown.at(weapon) = shown; }
    void AppendLogLine(std::string_view) override {}
    TimePoint NextTick() const { return timerFrom + milliseconds(interval); }

    std::string label10{kUnchanged};
    std::string label7{kUnchanged};
    bool enabled = true;
    unsigned interval = kFastInterval;
    TimePoint timerFrom = kStart;
    int closes = 0;
    std::array<bool, kWeaponCount> weaponShown{};

private:
    const TimePoint* now_;
};

std::string Reply(std::string_view value) {
    return testing::ShakeReply(value);
}

const std::string kNoValue = "A/180\\1/182\\0";  // a reply without parameter 54

// One event of the exchange, as the window delivers it. A tick comes when the timer is due,
// the end of a wait when the controller's deadline is, an arrival 1 ms after what went before.
struct Event {
    enum Kind { kTick, kArrival, kReadFailure, kWaitEnd, kPause } kind;
    std::vector<std::string> datagrams;  // kArrival: oldest first
    long pauseMs = 0;                    // kPause: time passes, nothing comes
};
Event Tick() {
    return {Event::kTick, {}};
}
Event Arrive(std::vector<std::string> datagrams) {
    return {Event::kArrival, std::move(datagrams)};
}
Event ArriveValue(std::string_view value) {
    return Arrive({Reply(value)});
}
Event ReadFailure() {
    return {Event::kReadFailure, {}};
}
Event WaitEnd() {
    return {Event::kWaitEnd, {}};
}
Event Pause(long ms) {
    return {Event::kPause, {}, ms};
}

// A state to start from: the rate and the view's interval agree, nothing is pending.
ShakeState Start(PollRate rate, EffectState effect, uint32_t lastLevel) {
    ShakeState state;
    state.rate = rate;
    state.effect = effect;
    state.FLastLevel = lastLevel;
    return state;
}

class ShakeControllerTest : public ::testing::Test {
protected:
    // A controller that starts from the given state, with a cape and effect handle 7.
    ShakeController& Begin(ShakeState start = {}) {
        now = kStart;
        view = FakeView(now);
        view.interval = start.rate == PollRate::kFast ? kFastInterval : kSlowInterval;
        link = FakeLink(now);
        cape = FakeCape(now);
        controller.emplace(
            link, view, [this] { return now; }, std::move(start));
        controller->SetCape(&cape, 7);
        return *controller;
    }

    // Delivers the events in order; returns the cape calls they made.
    Calls Run(const std::vector<Event>& events) {
        cape.calls.clear();
        for (const Event& event : events) {
            switch (event.kind) {
                case Event::kTick:
                    now = std::max(now, view.NextTick());
                    controller->Timer1Timer(now);
                    EXPECT_TRUE(view.enabled) << "the timer must run again after a tick";
                    break;
                case Event::kArrival:
                    now += milliseconds(1);
                    controller->OnArrival({event.datagrams, false}, now);
                    break;
                case Event::kReadFailure:
                    now += milliseconds(1);
                    controller->OnArrival({{}, true}, now);
                    break;
                case Event::kWaitEnd:
                    now = std::max(now, controller->Deadline().value_or(now));
                    controller->OnWaitEnd(now);
                    break;
                case Event::kPause:
                    now += milliseconds(event.pauseMs);
                    break;
            }
        }
        return cape.calls;
    }

    ShakeState State() const { return controller->State(); }

    TimePoint now = kStart;
    FakeLink link{now};
    FakeCape cape{now};
    FakeView view{now};
    std::optional<ShakeController> controller;
};

// Every outcome of a tick in every state it can meet: the tick, then what the socket brings
// within the wait (an answer, a failed read) or the end of the wait with nothing.
TEST_F(ShakeControllerTest, OutcomeTable) {
    using enum EffectState;
    using enum PollRate;
    struct Row {
        const char* name;
        ShakeState before;
        std::vector<Event> events;
        Calls calls;
        std::string_view label10;
        std::string_view label7;
        EffectState effectAfter;
        uint32_t lastLevelAfter;
        bool pendingAfter;
        unsigned intervalAfter;
        size_t sends = 1;
    };
    const Row rows[] = {
        // clang-format off
        {"silence, fast", Start(kFast, kPlaying, 9), {Tick(), WaitEnd()}, {"stop 7"}, kUnchanged, "Shake level: --.--", kStopped, 9, false, 1000},
        {"silence, fast, paused", Start(kFast, kPaused, 9), {Tick(), WaitEnd()}, {"stop 7"}, kUnchanged, "Shake level: --.--", kPaused, 9, false, 1000},
        {"silence, slow", Start(kSlow, kPaused, 9), {Tick(), WaitEnd()}, {}, kUnchanged, kUnchanged, kPaused, 9, false, 1000},
        {"failed receive, fast", Start(kFast, kPaused, 9), {Tick(), ReadFailure()}, {"stop 7"}, "Try to read data...", "Shake level: --.--", kPaused, 9, false, 1000},
        {"failed receive, slow", Start(kSlow, kStopped, 9), {Tick(), ReadFailure()}, {}, "Try to read data...", kUnchanged, kStopped, 9, false, 1000},
        {"no value, not paused", Start(kSlow, kStopped, 9), {Tick(), Arrive({kNoValue})}, {"stop 7"}, "Reading...", "Shake level: --.--", kStopped, 9, true, 50},
        {"no value, playing", Start(kFast, kPlaying, 9), {Tick(), Arrive({kNoValue})}, {"stop 7"}, "Reading...", "Shake level: --.--", kStopped, 9, true, 50},
        {"no value, paused", Start(kFast, kPaused, 9), {Tick(), Arrive({kNoValue})}, {}, "Reading...", "Shake level: --.--", kPaused, 9, true, 50},
        {"level 1, not paused", Start(kSlow, kPlaying, 9), {Tick(), ArriveValue("0.01")}, {"stop 7"}, "Reading...", "Shake level: 0.01", kPaused, 9, false, 50},
        {"level 1, paused", Start(kFast, kPaused, 9), {Tick(), ArriveValue("0.01")}, {}, "Reading...", kUnchanged, kPaused, 9, false, 50},
        {"new level, paused", Start(kFast, kPaused, 9), {Tick(), ArriveValue("0.35")}, {"play 7 -1", "level 7 35"}, "Reading...", "Shake level: 0.35", kPlaying, 35, false, 50},
        {"same level, paused", Start(kFast, kPaused, 35), {Tick(), ArriveValue("0.351")}, {"play 7 -1"}, "Reading...", kUnchanged, kPlaying, 35, false, 50},
        {"new level, playing", Start(kFast, kPlaying, 9), {Tick(), ArriveValue("0.35")}, {"level 7 35"}, "Reading...", "Shake level: 0.35", kPlaying, 35, false, 50},
        {"same level, playing", Start(kFast, kPlaying, 35), {Tick(), ArriveValue("0.35")}, {}, "Reading...", kUnchanged, kPlaying, 35, false, 50},
        // After a stop for silence, a failed read or a missing value, the level is passed
        // again even when it is the same: only a level call sets the effect going.
        {"same level, stopped", Start(kSlow, kStopped, 35), {Tick(), ArriveValue("0.35")}, {"level 7 35"}, "Reading...", "Shake level: 0.35", kPlaying, 35, false, 50},
        {"new level, stopped", Start(kSlow, kStopped, 35), {Tick(), ArriveValue("0.40")}, {"level 7 40"}, "Reading...", "Shake level: 0.40", kPlaying, 40, false, 50},
        {"level 1, stopped", Start(kFast, kStopped, 35), {Tick(), ArriveValue("0.00")}, {"stop 7"}, "Reading...", "Shake level: 0.00", kPaused, 35, false, 50},
        // A failed send counts as a failed receive, at once: there is nothing to wait for.
        {"failed send, fast", Start(kFast, kPlaying, 9), {Tick()}, {"stop 7"}, "Try to read data...", "Shake level: --.--", kStopped, 9, false, 1000, 0},
        // A value that is not a number counts as no value.
        {"two full stops", Start(kSlow, kPlaying, 9), {Tick(), ArriveValue("1.2.3")}, {"stop 7"}, "Reading...", "Shake level: --.--", kStopped, 9, true, 50},
        {"full stops only", Start(kFast, kPaused, 9), {Tick(), ArriveValue("..")}, {}, "Reading...", "Shake level: --.--", kPaused, 9, true, 50},
        // Two bytes are no reply: the wait runs out as if nothing came.
        {"two bytes", Start(kFast, kPlaying, 9), {Tick(), Arrive({"A/"}), WaitEnd()}, {"stop 7"}, kUnchanged, "Shake level: --.--", kStopped, 9, false, 1000},
        {"three bytes", Start(kSlow, kPlaying, 9), {Tick(), Arrive({"A/x"})}, {"stop 7"}, "Reading...", "Shake level: --.--", kStopped, 9, true, 50},
        // clang-format on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Begin(row.before);
        link.failSends = row.sends == 0;

        EXPECT_EQ(Run(row.events), row.calls);
        EXPECT_EQ(view.label10, row.label10);
        EXPECT_EQ(view.label7, row.label7);
        EXPECT_EQ(State().effect, row.effectAfter);
        EXPECT_EQ(State().FLastLevel, row.lastLevelAfter);
        EXPECT_EQ(State().FPendingRequests.size(), row.pendingAfter ? 1u : 0u);
        EXPECT_EQ(view.interval, row.intervalAfter);
        EXPECT_EQ(link.sent.size(), row.sends);
        EXPECT_NE(State().exchange, Exchange::kWaiting);
        EXPECT_NE(State().exchange, Exchange::kListening);
        EXPECT_EQ(view.closes, 0);
    }
}

// When the answers come: within the wait, late, twice, in bursts, or not at all. Each row
// starts from a state of its own and delivers its events in order.
TEST_F(ShakeControllerTest, EventTable) {
    using enum EffectState;
    using enum PollRate;
    using enum Exchange;
    struct Row {
        const char* name;
        ShakeState before;
        std::vector<Event> events;
        Calls calls;
        std::string_view label7;
        unsigned intervalAfter;
        Exchange exchangeAfter;
        bool pendingAfter = false;
        size_t sends = 1;
    };
    const Row rows[] = {
        // clang-format off
        {"an answer within the wait closes it; its end changes nothing",
         Start(kFast, kPlaying, 9), {Tick(), ArriveValue("0.30"), WaitEnd()}, {"level 7 30"}, "Shake level: 0.30", 50, kIdle},
        {"an answer 110 ms late is played the moment it comes and changes nothing else",
         Start(kFast, kPlaying, 30), {Tick(), Pause(110), ArriveValue("0.31")}, {"level 7 31"}, "Shake level: 0.31", 50, kIdle},
        {"a tick within the wait asks nothing; the answer's arrival asks at once",
         Start(kFast, kPlaying, 9), {Tick(), Tick(), ArriveValue("0.33")}, {"level 7 33"}, "Shake level: 0.33", 50, kWaiting, true, 2},
        {"nothing within the wait, ticks or not: silence",
         Start(kFast, kPlaying, 9), {Tick(), Tick(), Tick(), WaitEnd()}, {"stop 7"}, "Shake level: --.--", 1000, kIdle},
        {"an answer after the silence is played",
         Start(kFast, kPlaying, 30), {Tick(), WaitEnd(), ArriveValue("0.30")}, {"stop 7", "level 7 30"}, "Shake level: 0.30", 50, kIdle},
        {"a second answer to one request is played and answers nothing",
         Start(kFast, kPlaying, 9), {Tick(), ArriveValue("0.34"), ArriveValue("0.35"), Tick(), WaitEnd()}, {"level 7 34", "level 7 35", "stop 7"}, "Shake level: --.--", 1000, kIdle, false, 2},
        {"a stray answer while slow: fast again at once",
         Start(kSlow, kStopped, 9), {ArriveValue("0.34")}, {"level 7 34"}, "Shake level: 0.34", 50, kIdle, false, 0},
        {"a burst: the newest reply is played, junk behind it is not a reply",
         Start(kFast, kPlaying, 9), {Tick(), Arrive({Reply("0.35"), Reply("0.36"), "A/"})}, {"level 7 36"}, "Shake level: 0.36", 50, kIdle},
        {"junk alone is nothing: the end of the wait decides",
         Start(kFast, kPlaying, 9), {Tick(), Arrive({"A", "A/"}), WaitEnd()}, {"stop 7"}, "Shake level: --.--", 1000, kIdle},
        {"an empty arrival is nothing",
         Start(kFast, kPlaying, 9), {Tick(), Arrive({}), Pause(100)}, {}, kUnchanged, 50, kWaiting, true},
        {"a failed read while a request is out is silence at once",
         Start(kFast, kPlaying, 9), {Tick(), ReadFailure()}, {"stop 7"}, "Shake level: --.--", 1000, kIdle},
        {"a failed read late in the wait is silence at once",
         Start(kFast, kPlaying, 9), {Tick(), Pause(100), ReadFailure()}, {"stop 7"}, "Shake level: --.--", 1000, kIdle},
        {"a failed read with nothing asked is dropped",
         Start(kFast, kPlaying, 9), {Tick(), ArriveValue("0.37"), ReadFailure()}, {"level 7 37"}, "Shake level: 0.37", 50, kIdle},
        {"a tick that finds its wait past its end ends it first, then asks",
         Start(kFast, kPlaying, 9), {Tick(), Pause(200), Tick()}, {"stop 7"}, "Shake level: --.--", 1000, kWaiting, true, 2},
        {"a reply without a value keeps the request; the next tick only listens, then silence",
         Start(kFast, kPlaying, 9), {Tick(), Arrive({kNoValue}), Tick(), WaitEnd()}, {"stop 7", "stop 7"}, "Shake level: --.--", 1000, kIdle},
        {"listening: a datagram that comes is played",
         Start(kFast, kPlaying, 9), {Tick(), Arrive({kNoValue}), Tick(), ArriveValue("0.38")}, {"stop 7", "level 7 38"}, "Shake level: 0.38", 50, kIdle},
        {"after a silence the same level plays again",
         Start(kFast, kPlaying, 36), {Tick(), WaitEnd(), Tick(), ArriveValue("0.36")}, {"stop 7", "level 7 36"}, "Shake level: 0.36", 50, kIdle, false, 2},
        {"after a failed read the same level plays again",
         Start(kFast, kPlaying, 36), {Tick(), ReadFailure(), Tick(), ArriveValue("0.36")}, {"stop 7", "level 7 36"}, "Shake level: 0.36", 50, kIdle, false, 2},
        {"after a reply without a value the same level plays again",
         Start(kFast, kPlaying, 36), {Tick(), Arrive({kNoValue}), Tick(), ArriveValue("0.36")}, {"stop 7", "level 7 36"}, "Shake level: 0.36", 50, kIdle},
        {"after a silence while paused the same level only plays",
         Start(kFast, kPaused, 36), {Tick(), WaitEnd(), Tick(), ArriveValue("0.36")}, {"stop 7", "play 7 -1"}, "Shake level: --.--", 50, kIdle, false, 2},
        // clang-format on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Begin(row.before);
        EXPECT_EQ(Run(row.events), row.calls);
        EXPECT_EQ(view.label7, row.label7);
        EXPECT_EQ(view.interval, row.intervalAfter);
        EXPECT_EQ(State().exchange, row.exchangeAfter);
        EXPECT_EQ(State().FPendingRequests.size(), row.pendingAfter ? 1u : 0u);
        EXPECT_EQ(link.sent.size(), row.sends);
    }
}

// The run of a session as the simulator goes quiet, comes back, and changes its value, with
// prompt answers or none.
TEST_F(ShakeControllerTest, WalkThroughASession) {
    struct Step {
        std::optional<std::string_view> value;  // none: silence
        Calls calls;
        std::string_view label7;
        bool sends;
    } const steps[] = {
        {std::nullopt, {"stop 7"}, "Shake level: --.--", true},  // stops though nothing played
        {std::nullopt, {}, "Shake level: --.--", true},          // slow now: only asks again
        {"0.00", {"stop 7"}, "Shake level: 0.00", true},
        {"0.35", {"play 7 -1", "level 7 35"}, "Shake level: 0.35", true},
        {"0.351", {}, "Shake level: 0.35", true},
        {"0.36", {"level 7 36"}, "Shake level: 0.36", true},
        {"0.01", {"stop 7"}, "Shake level: 0.01", true},
        {"0.00", {}, "Shake level: 0.01", true},
        {"0.36", {"play 7 -1"}, "Shake level: 0.01", true},  // 36 was the last level sent
        {"0.015", {"stop 7"}, "Shake level: 0.015", true},
        {"0.02", {"play 7 -1", "level 7 2"}, "Shake level: 0.02", true},
        {".", {"stop 7"}, "Shake level: .", true},
        {"0.36", {"play 7 -1", "level 7 36"}, "Shake level: 0.36", true},
        {"", {"stop 7"}, "Shake level: --.--", true},  // no value: the request stays pending
        {std::nullopt, {"stop 7"}, "Shake level: --.--", false},  // so nothing is sent
        {"0.36", {"level 7 36"}, "Shake level: 0.36", true},      // stopped for silence: resumes
        {"0.40", {"level 7 40"}, "Shake level: 0.40", true},
    };
    Begin();
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        const size_t sentBefore = link.sent.size();
        Calls calls;
        if (!step.value) {
            calls = Run({Tick(), WaitEnd()});
        } else if (step.value->empty()) {
            calls = Run({Tick(), Arrive({kNoValue})});
        } else {
            calls = Run({Tick(), ArriveValue(*step.value)});
        }
        EXPECT_EQ(calls, step.calls);
        EXPECT_EQ(view.label7, step.label7);
        EXPECT_EQ(link.sent.size() - sentBefore, step.sends ? 1u : 0u);
        EXPECT_EQ(view.interval, step.value ? kFastInterval : kSlowInterval);
    }
    EXPECT_EQ(view.label10, "Reading...");
}

TEST_F(ShakeControllerTest, AFailedReceiveLeavesItsStatusThroughSilence) {
    Begin();
    Run({Tick(), ReadFailure()});
    EXPECT_EQ(view.label10, "Try to read data...");
    Run({Tick(), WaitEnd(), Tick(), WaitEnd()});
    EXPECT_EQ(view.label10, "Try to read data...");
    Run({Tick(), ArriveValue("0.5")});
    EXPECT_EQ(view.label10, "Reading...");
}

TEST_F(ShakeControllerTest, ACloseRequestClosesAndTheTickStillRuns) {
    Begin();
    controller->SetCape(nullptr, 0);  // the effect file was missing: no cape object
    controller->RequestClose();
    // The window stops delivering events once it closes, so the tick is all there is.
    Run({Tick()});
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(link.sent.size(), 1u);
    EXPECT_TRUE(view.enabled);
    EXPECT_EQ(State().exchange, Exchange::kWaiting);
}

// Without a cape object the controller still keeps its state and shows every value.
TEST_F(ShakeControllerTest, WithoutACapeObjectTheWindowStillFollows) {
    Begin();
    controller->SetCape(nullptr, 0);
    Run({Tick(), WaitEnd()});
    EXPECT_EQ(view.label7, "Shake level: --.--");
    EXPECT_EQ(view.interval, kSlowInterval);
    Run({Tick(), ArriveValue("0.00")});
    EXPECT_TRUE(controller->FShakePaused());
    Run({Tick(), ArriveValue("0.5"), Tick(), ArriveValue("0.6")});
    EXPECT_EQ(view.label7, "Shake level: 0.6");
    EXPECT_EQ(State().FLastLevel, 60u);
    EXPECT_EQ(view.interval, kFastInterval);
}

// A fast poll set from the settings: answers keep it, silence slows to a second, and the
// next answer brings it back.
TEST_F(ShakeControllerTest, ASetFastIntervalIsTheOneAnswersKeep) {
    Begin();
    controller->SetFastInterval(10);
    view.interval = 10;
    Run({Tick(), ArriveValue("0.5"), Tick(), ArriveValue("0.5")});
    EXPECT_EQ(view.interval, 10u);
    Run({Tick(), WaitEnd(), WaitEnd()});
    EXPECT_EQ(view.interval, kSlowInterval);
    EXPECT_EQ(view.label7, "Shake level: --.--");
    Run({Tick(), ArriveValue("0.6")});
    EXPECT_EQ(view.interval, 10u);
    EXPECT_EQ(view.label7, "Shake level: 0.6");
}

TEST_F(ShakeControllerTest, AHugeValueSetsTheLargestLevelNotAWrappedOne) {
    Begin();
    EXPECT_EQ(Run({Tick(), ArriveValue("4294967296.01")}), Calls{"level 7 2147483647"});
    EXPECT_EQ(State().effect, EffectState::kPlaying);
}

TEST_F(ShakeControllerTest, TheTimerRunsAgainWhateverFailsInTheTick) {
    Begin();
    Run({Tick()});
    cape.throwOnStop = true;  // the open wait ends in the tick, as silence
    view.enabled = false;
    EXPECT_THROW(controller->Timer1Timer(now + kLateAllowance), std::runtime_error);
    EXPECT_TRUE(view.enabled);
}

// Silence is called when no answer to the request came within 120 ms of its sending,
// whatever answers did before; an answer within them is played the moment it comes.
TEST_F(ShakeControllerTest, SilenceOnlyWhenNoAnswerCameWithin120MsOfTheSend) {
    struct Row {
        std::optional<long> answerMs;  // after the send; none: no answer
        Calls calls;
    } const rows[] = {
        {1, {"level 7 40"}},   {14, {"level 7 40"}},       {100, {"level 7 40"}},
        {119, {"level 7 40"}}, {std::nullopt, {"stop 7"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answerMs.value_or(-1));
        Begin(Start(PollRate::kFast, EffectState::kPlaying, 9));
        Run({Tick()});
        const TimePoint sent = now;
        ASSERT_EQ(controller->Deadline(), sent + kLateAllowance);
        // The window looks whenever it likes before the deadline: nothing is due.
        controller->OnWaitEnd(sent + kReplyWait);
        controller->OnWaitEnd(sent + kLateAllowance - milliseconds(1));
        if (row.answerMs) {
            now = sent + milliseconds(*row.answerMs);
            controller->OnArrival({{Reply("0.40")}, false}, now);
        }
        controller->OnWaitEnd(sent + kLateAllowance);
        EXPECT_EQ(cape.calls, row.calls);
        EXPECT_EQ(view.interval, row.answerMs ? kFastInterval : kSlowInterval);
    }
}

// A cape call that handles window messages may deliver the next arrival, or a tick, inside
// itself: it is handled once the call's handler is over, so the newer value is played last
// and a pause is left with one qvPlayEffect.
TEST_F(ShakeControllerTest, AnEventDuringACapeCallWaitsForTheOneBeingHandled) {
    Begin(Start(PollRate::kFast, EffectState::kPaused, 9));
    Run({Tick()});
    cape.duringCall = [&] {
        controller->OnArrival({{Reply("0.50")}, false}, now + milliseconds(2));
        controller->Timer1Timer(now + milliseconds(3));
    };
    EXPECT_EQ(Run({ArriveValue("0.40")}), (Calls{"play 7 -1", "level 7 40", "level 7 50"}));
    EXPECT_EQ(view.label7, "Shake level: 0.50");
    EXPECT_EQ(State().FLastLevel, 50u);
    EXPECT_TRUE(view.enabled);
}

// A request's wait starts the moment it goes out, whatever time its event carries: a tick the
// window got to late, or one held back behind a slow cape call that handled messages.
TEST_F(ShakeControllerTest, ARequestsWaitStartsWhenItGoesOut) {
    Begin(Start(PollRate::kFast, EffectState::kPlaying, 9));
    now = At(80);
    controller->Timer1Timer(At(50));  // stamped 30 ms before it ran
    ASSERT_EQ(link.sentAt, std::vector{At(80)});
    EXPECT_EQ(controller->Deadline(), At(80) + kLateAllowance);
    controller->OnWaitEnd(now);  // the window looks at once: nothing is due yet

    // The next tick falls due inside a level call that takes 20 ms and runs after it.
    cape.callTakes = milliseconds(20);
    now = At(120);
    cape.duringCall = [&] { controller->Timer1Timer(At(130)); };
    controller->OnArrival({{Reply("0.40")}, false}, now);
    ASSERT_EQ(link.sentAt.size(), 2u);
    EXPECT_EQ(link.sentAt[1], At(140));
    EXPECT_EQ(controller->Deadline(), At(140) + kLateAllowance);
    controller->OnWaitEnd(now);
    now += milliseconds(1);
    controller->OnArrival({{Reply("0.41")}, false}, now);
    EXPECT_EQ(cape.calls, (Calls{"level 7 40", "level 7 41"}));
    EXPECT_EQ(view.label7, "Shake level: 0.41");
    EXPECT_EQ(view.interval, kFastInterval);
}

// The poll a tick skipped goes the moment its answer comes, before that answer's cape calls,
// and the next tick comes an interval after it. A failed send is still silence, after what the
// answer played.
TEST_F(ShakeControllerTest, ASkippedPollGoesBeforeTheAnswersCapeCalls) {
    Begin(Start(PollRate::kFast, EffectState::kPlaying, 9));
    Run({Tick(), Tick()});  // asked at 50; the tick at 100 asks nothing
    ASSERT_EQ(link.sent.size(), 1u);
    cape.callTakes = milliseconds(20);
    now = At(101);
    controller->OnArrival({{Reply("0.40")}, false}, now);
    ASSERT_EQ(link.sentAt.size(), 2u);
    EXPECT_EQ(link.sentAt[1], At(101));
    EXPECT_EQ(controller->Deadline(), At(101) + kLateAllowance);
    EXPECT_EQ(view.NextTick(), At(151));
    EXPECT_EQ(cape.calls, Calls{"level 7 40"});

    Begin(Start(PollRate::kFast, EffectState::kPlaying, 9));
    Run({Tick(), Tick()});
    link.failSends = true;
    EXPECT_EQ(Run({ArriveValue("0.40")}), (Calls{"level 7 40", "stop 7"}));
    EXPECT_EQ(view.label10, "Try to read data...");
    EXPECT_EQ(view.label7, "Shake level: --.--");
    EXPECT_EQ(view.interval, kSlowInterval);
    EXPECT_EQ(State().FPendingRequests.size(), 0u);
}

// Once the window starts closing, events held back behind a cape call are dropped and later
// ones ignored: no cape call, no request, the timer left off.
TEST_F(ShakeControllerTest, AfterShutdownNoEventReachesTheCapeOrTheTimer) {
    Begin(Start(PollRate::kFast, EffectState::kPlaying, 9));
    Run({Tick()});
    cape.duringCall = [&] {
        controller->OnArrival({{Reply("0.50")}, false}, now);
        controller->Timer1Timer(now);
        controller->Shutdown();
    };
    EXPECT_EQ(Run({ArriveValue("0.40")}), Calls{"level 7 40"});
    view.enabled = false;  // the window stops its timer as it starts closing
    controller->Timer1Timer(At(200));
    controller->OnWaitEnd(At(300));
    controller->OnArrival({{Reply("0.60")}, false}, At(301));
    controller->OnArrival({{}, true}, At(302));
    EXPECT_EQ(cape.calls, Calls{"level 7 40"});
    EXPECT_EQ(link.sent.size(), 1u);
    EXPECT_FALSE(view.enabled);
    EXPECT_EQ(view.label7, "Shake level: 0.40");
}

// A tick whose silence's stop sees the window start closing sends nothing after it and leaves
// the timer off.
TEST_F(ShakeControllerTest, AShutdownInsideATickStopsItsRequestAndTheTimer) {
    Begin(Start(PollRate::kFast, EffectState::kPlaying, 9));
    Run({Tick(), Arrive({kNoValue}), Tick()});  // the tick at 100 only listens
    ASSERT_EQ(link.sent.size(), 1u);
    cape.duringCall = [&] { controller->Shutdown(); };
    now = At(150);
    controller->Timer1Timer(now);  // the listening wait is over: silence, then it would ask
    EXPECT_EQ(cape.calls.back(), "stop 7");
    EXPECT_EQ(link.sent.size(), 1u);
    EXPECT_FALSE(view.enabled);
    EXPECT_EQ(controller->Deadline(), std::nullopt);
}

TEST_F(ShakeControllerTest, HandlingIsTrueInsideTheHandlersCapeCallsOnly) {
    Begin(Start(PollRate::kFast, EffectState::kPlaying, 9));
    EXPECT_FALSE(controller->Handling());
    std::optional<bool> inside;
    cape.duringCall = [&] { inside = controller->Handling(); };
    Run({Tick(), ArriveValue("0.40")});
    EXPECT_EQ(inside, true);
    EXPECT_FALSE(controller->Handling());
}

// A reply with the shake value (none: key 54 left out) and the two triggers ("": the key
// left out, as the simulator does for a key it cannot read).
std::string Triggers(std::optional<std::string_view> shake, std::string_view trigger0,
                     std::string_view trigger1) {
    std::string reply = "A";
    if (shake) {
        reply += "/54\\" + std::string(*shake);
    }
    if (!trigger0.empty()) {
        reply += "/180\\" + std::string(trigger0);
    }
    if (!trigger1.empty()) {
        reply += "/182\\" + std::string(trigger1);
    }
    return reply;
}

// The triggers over the shake effect's states: weapon 0 (effect 21, level 80) and weapon 1
// (effect 22, level 60) on. Each row sets the triggers up with events of its own first.
TEST_F(ShakeControllerTest, TriggerTable) {
    using enum EffectState;
    using enum PollRate;
    using Shown = std::array<bool, kWeaponCount>;
    const auto arrive = [](std::optional<std::string_view> shake, std::string_view t0,
                           std::string_view t1) { return Arrive({Triggers(shake, t0, t1)}); };
    struct Row {
        const char* name;
        ShakeState before;
        std::vector<Event> setUp;
        std::vector<Event> events;
        Calls calls;
        Shown shownAfter;
        std::string_view label7 = kUnchanged;
        unsigned intervalAfter = 50;
        bool pendingAfter = false;
        bool sendFails = false;
    };
    const Row rows[] = {
        // clang-format off
        {"weapon 0 pressed while playing", Start(kFast, kPlaying, 35), {},
         {Tick(), arrive("0.35", "1", "0")}, {"play 21 -1", "level 21 80"}, {true, false}},
        {"both pressed while paused: the shake effect's calls come first", Start(kFast, kPaused, 9), {},
         {Tick(), arrive("0.40", "1", "1")}, {"play 7 -1", "level 7 40", "play 21 -1", "level 21 80", "play 22 -1", "level 22 60"}, {true, true}, "Shake level: 0.40"},
        {"held and still held: no call", Start(kFast, kPlaying, 35), {Tick(), arrive("0.35", "1", "1")},
         {Tick(), arrive("0.35", "1", "1")}, {}, {true, true}},
        {"released while stopped by a level of 1", Start(kFast, kPlaying, 35), {Tick(), arrive("0.35", "1", "1")},
         {Tick(), arrive("0.01", "0", "1")}, {"stop 7", "stop 21"}, {false, true}, "Shake level: 0.01"},
        {"a key left out is released", Start(kFast, kPlaying, 35), {Tick(), arrive("0.35", "1", "1")},
         {Tick(), arrive("0.35", "", "1")}, {"stop 21"}, {false, true}},
        {"anything but 1 is released", Start(kFast, kPlaying, 35), {Tick(), arrive("0.35", "1", "1")},
         {Tick(), arrive("0.35", "1.0", "2")}, {"stop 21", "stop 22"}, {false, false}},
        {"silence stops the held weapons in the same handler", Start(kFast, kPlaying, 35), {Tick(), arrive("0.35", "1", "0")},
         {Tick(), WaitEnd()}, {"stop 7", "stop 21"}, {false, false}, "Shake level: --.--", 1000},
        {"a failed read stops both", Start(kFast, kPaused, 35), {Tick(), arrive("0.00", "1", "1")},
         {Tick(), ReadFailure()}, {"stop 7", "stop 21", "stop 22"}, {false, false}, "Shake level: --.--", 1000},
        {"a failed send stops them", Start(kFast, kPlaying, 35), {Tick(), arrive("0.35", "0", "1")},
         {Tick()}, {"stop 7", "stop 22"}, {false, false}, "Shake level: --.--", 1000, false, true},
        {"online: no shake value stops the effect once, the trigger plays, the poll stays fast", Start(kFast, kPlaying, 35), {},
         {Tick(), arrive(std::nullopt, "1", "0")}, {"stop 7", "play 21 -1", "level 21 80"}, {true, false}, "Shake level: --.--"},
        {"online: the next reply without a value changes nothing but the triggers", Start(kFast, kPlaying, 35), {Tick(), arrive(std::nullopt, "0", "0")},
         {Tick(), arrive(std::nullopt, "0", "1")}, {"play 22 -1", "level 22 60"}, {false, true}},
        {"online while paused: no stop", Start(kFast, kPaused, 35), {},
         {Tick(), arrive(std::nullopt, "0", "0")}, {}, {false, false}, "Shake level: --.--"},
        {"online, then a value: played again", Start(kFast, kPlaying, 35), {Tick(), arrive(std::nullopt, "1", "0")},
         {Tick(), arrive("0.35", "1", "0")}, {"level 7 35"}, {true, false}, "Shake level: 0.35"},
        {"online, slow: the reply makes it fast", Start(kSlow, kStopped, 35), {},
         {Tick(), arrive(std::nullopt, "1", "0")}, {"stop 7", "play 21 -1", "level 21 80"}, {true, false}, "Shake level: --.--"},
        // clang-format on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Begin(row.before);
        controller->SetWeapon(0, {21, 80});
        controller->SetWeapon(1, {22, 60});
        Run(row.setUp);
        view.label7 = kUnchanged;
        link.failSends = row.sendFails;
        EXPECT_EQ(Run(row.events), row.calls);
        EXPECT_EQ(view.weaponShown, row.shownAfter);
        EXPECT_EQ(view.label7, row.label7);
        EXPECT_EQ(view.interval, row.intervalAfter);
        EXPECT_EQ(State().FPendingRequests.size(), row.pendingAfter ? 1u : 0u);
        for (size_t i = 0; i < kWeaponCount; ++i) {
            EXPECT_EQ(controller->WeaponHeld(i), row.shownAfter[i]);
        }
    }
}

// A call that handles window messages may see the cape closed (a logoff) or the window start
// closing: the gun's next call is not made.
TEST_F(ShakeControllerTest, EachCapeCallFindsTheCapeStillThere) {
    struct Row {
        const char* name;
        std::function<void(ShakeController&)> insidePlay;
    } const rows[] = {
        {"the cape closed", [](ShakeController& c) { c.SetCape(nullptr, std::nullopt); }},
        {"the window closing", [](ShakeController& c) { c.Shutdown(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Begin(Start(PollRate::kFast, EffectState::kPlaying, 35));
        controller->SetWeapon(0, {21, 80});
        cape.duringCall = [&] { row.insidePlay(*controller); };
        EXPECT_EQ(Run({Tick(), Arrive({Triggers("0.35", "1", "0")})}), Calls{"play 21 -1"});
    }
}

// At exit each held gun's effect is stopped before the cape is closed, the window closing or
// not; the shake effect is left to the close.
TEST_F(ShakeControllerTest, StopHeldGunsStopsOnlyTheHeldOnesOnce) {
    Begin(Start(PollRate::kFast, EffectState::kPlaying, 35));
    controller->SetWeapon(0, {21, 80});
    controller->SetWeapon(1, {22, 60});
    Run({Tick(), Arrive({Triggers("0.35", "0", "1")})});
    controller->Shutdown();
    cape.calls.clear();
    controller->StopHeldGuns();
    EXPECT_EQ(cape.calls, Calls{"stop 22"});
    EXPECT_FALSE(controller->WeaponHeld(1));
    controller->StopHeldGuns();
    EXPECT_EQ(cape.calls, Calls{"stop 22"});
}

// A keeper's SDK: effect calls written down, failing while `fail` is set; `duringOpen` runs
// inside the next qvOpen, as an SDK that handles window messages there would.
class KeeperSdk : public CapeSdk {
public:
    int32_t Open(int32_t& status) override {
        calls.push_back("open");
        if (auto during = std::exchange(duringOpen, nullptr)) {
            during();
        }
        return status = 0;
    }
    int32_t Version(uint32_t& version) override { return static_cast<int32_t>(version = 0); }
    int32_t CreateEffect(int32_t& effect) override {
        effect = 7;
        return 0;
    }
    int32_t LoadEffect(int32_t, const std::wstring&) override { return 0; }
    int32_t PlayEffect(int32_t effect, int32_t repeat) override {
        return Call("play " + std::to_string(effect) + " " + std::to_string(repeat));
    }
    int32_t StopEffect(int32_t effect) override { return Call("stop " + std::to_string(effect)); }
    int32_t SetEffectLevel(int32_t effect, int32_t level) override {
        return Call("level " + std::to_string(effect) + " " + std::to_string(level));
    }
    int32_t Close() override {
        calls.push_back("close");
        return 0;
    }
    Calls calls;
    bool fail = false;
    std::function<void()> duringOpen;

private:
    int32_t Call(std::string call) {
        calls.push_back(std::move(call));
        return fail ? static_cast<int32_t>(0x8007048F) : 0;
    }
};

// The tick tries for a lost cape when its keeper is due to, inside its handler: a value that
// comes while the keeper's calls handle messages waits until the cape is brought back.
TEST_F(ShakeControllerTest, TheTickBringsALostCapeBackAndThenWhatCameMeanwhile) {
    Begin();
    KeeperSdk sdk;
    CapeKeeper keeper(sdk, {}, [this] { return now; });
    keeper.Track(7, L"shake.qve");
    controller->SetCape(&keeper, 7, &keeper);
    sdk.fail = true;
    Run({Tick(), ArriveValue("0.35")});
    EXPECT_EQ(sdk.calls, Calls{"level 7 35"});
    sdk.calls.clear();
    Run({Tick(), ArriveValue("0.36")});
    EXPECT_EQ(sdk.calls, Calls{}) << "lost: held, and not yet tried for";
    sdk.fail = false;
    sdk.duringOpen = [&] {
        EXPECT_TRUE(controller->Handling());
        controller->OnArrival({{Reply("0.40")}, false}, now);
    };
    now += kFirstRetry;
    Run({Tick()});
    EXPECT_EQ(sdk.calls, (Calls{"close", "open", "play 7 -1", "level 7 36", "level 7 40"}));
}

// A cape that has come back is brought to what the simulator says now.
TEST_F(ShakeControllerTest, ReplayCapeTable) {
    using enum EffectState;
    using enum PollRate;
    const auto arrive = [](std::string_view shake, std::string_view t0, std::string_view t1) {
        return Arrive({Triggers(shake, t0, t1)});
    };
    struct Row {
        const char* name;
        ShakeState before;
        std::vector<Event> setUp;
        Calls replayed;
        bool shutDown = false;
    };
    const Row rows[] = {
        // clang-format off
        {"playing: played and set to the last level, even the same", Start(kFast, kPlaying, 35),
         {Tick(), arrive("0.35", "0", "0")}, {"play 7 -1", "level 7 35"}},
        {"paused: nothing", Start(kFast, kPaused, 35), {Tick(), arrive("0.00", "0", "0")}, {}},
        {"stopped by silence: nothing", Start(kFast, kPlaying, 35),
         {Tick(), arrive("0.35", "0", "0"), Tick(), WaitEnd()}, {}},
        {"guns held: the shake first, then weapon 0, then weapon 1", Start(kFast, kPlaying, 35),
         {Tick(), arrive("0.40", "1", "1")},
         {"play 7 -1", "level 7 40", "play 21 -1", "level 21 80", "play 22 -1", "level 22 60"}},
        {"paused with weapon 1 held: the gun alone", Start(kFast, kPaused, 35),
         {Tick(), arrive("0.00", "0", "1")}, {"play 22 -1", "level 22 60"}},
        {"after shutdown: nothing", Start(kFast, kPlaying, 35),
         {Tick(), arrive("0.35", "1", "0")}, {}, true},
        // clang-format on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Begin(row.before);
        controller->SetWeapon(0, {21, 80});
        controller->SetWeapon(1, {22, 60});
        Run(row.setUp);
        if (row.shutDown) {
            controller->Shutdown();
        }
        const std::string label7 = view.label7;
        cape.calls.clear();
        controller->ReplayCape();
        EXPECT_EQ(cape.calls, row.replayed);
        EXPECT_EQ(view.label7, label7) << "no text changes";
    }
}

// A release or a silence inside a handler that sees the window start closing leaves the guns
// as they are: StopHeldGuns then stops every one that still plays.
TEST_F(ShakeControllerTest, AGunReleasedAsTheWindowClosesIsStillStoppedAtExit) {
    struct Row {
        const char* name;
        std::vector<Event> events;
    } const rows[] = {
        {"a release", {Tick(), Arrive({Triggers("0.50", "0", "")})}},
        {"a silence", {Tick(), WaitEnd()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Begin(Start(PollRate::kFast, EffectState::kPlaying, 35));
        controller->SetWeapon(0, {21, 80});
        Run({Tick(), Arrive({Triggers("0.35", "1", "")})});
        cape.duringCall = [&] { controller->Shutdown(); };  // inside the shake's call
        Run(row.events);
        cape.calls.clear();
        controller->StopHeldGuns();
        EXPECT_EQ(cape.calls, Calls{"stop 21"});
    }
}

// A shake effect whose creation failed has no handle: with a weapon on its calls are left out
// (handle 0 may be a gun's); with the weapons off they go to handle 0 as ever.
TEST_F(ShakeControllerTest, TheShakesCallsGoOnlyToACreatedEffectWhileAWeaponIsOn) {
    struct Row {
        const char* name;
        bool weaponOn;
        Calls calls;
    } const rows[] = {
        {"a weapon on", true, {"play 21 -1", "level 21 80", "stop 21"}},
        {"the weapons off", false, {"level 0 35", "stop 0", "stop 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Begin(Start(PollRate::kFast, EffectState::kStopped, 9));
        controller->SetCape(&cape, std::nullopt);
        if (row.weaponOn) {
            controller->SetWeapon(0, {21, 80});
        }
        EXPECT_EQ(Run({Tick(), Arrive({Triggers("0.35", "1", "")}), Tick(),
                       Arrive({Triggers("0.00", "0", "")}), Tick(), WaitEnd()}),
                  row.calls);
        EXPECT_EQ(view.label7, "Shake level: --.--");
    }
}

// With the weapons off a trigger is never read: the specified shake rules alone apply.
TEST_F(ShakeControllerTest, WithTheWeaponsOffATriggerMakesNoCall) {
    Begin(Start(PollRate::kFast, EffectState::kPlaying, 35));
    EXPECT_EQ(Run({Tick(), Arrive({Triggers(std::nullopt, "1", "1")})}), Calls{"stop 7"});
    EXPECT_EQ(view.weaponShown, (std::array<bool, kWeaponCount>{}));
    EXPECT_EQ(State().FPendingRequests.size(), 1u);
}

// Only one weapon on: the other trigger is not followed.
TEST_F(ShakeControllerTest, OnlyAWeaponThatIsOnIsFollowed) {
    Begin(Start(PollRate::kFast, EffectState::kPlaying, 35));
    controller->SetWeapon(1, {22, 100});
    EXPECT_EQ(Run({Tick(), Arrive({Triggers("0.35", "1", "1")})}),
              (Calls{"play 22 -1", "level 22 100"}));
    EXPECT_EQ(view.weaponShown, (std::array<bool, kWeaponCount>{false, true}));
}

using AnswerAt = std::function<std::optional<double>(size_t request, double sentMs)>;

// A simulator at the other end of the fake link, in simulated time: each request is answered
// at the time answerAt gives (none: never), copies times, 1 ms apart, with a level of its own.
// Ticks come when the view's timer is due and the ends of waits at the controller's deadline.
// A cape call that takes time (cape.callTakes) handles messages meanwhile: whatever fell due
// during it is delivered inside it, stamped with the time it came, as the window would.
class SimulatedExchangeTest : public ShakeControllerTest {
protected:
    void Simulate(const AnswerAt& answerAt, int copies, long untilMs) {
        answerAt_ = answerAt;
        copies_ = copies;
        due_.clear();
        scheduled_ = 0;
        deadlineInside_.reset();
        cape.eachCall = [this] {
            if (cape.callTakes.count() != 0) {
                DeliverDue(now, /*inside=*/true);
            }
        };
        DeliverDue(At(untilMs), /*inside=*/false);
        cape.eachCall = nullptr;
    }

    // Delivers every event due before `until`, in order. Inside a cape call the clock stands
    // still and the events keep the time they came; the controller holds them back.
    void DeliverDue(TimePoint until, bool inside) {
        for (;;) {
            ScheduleAnswers();
            TimePoint next = until;
            enum { kNone, kAnswer, kDeadline, kTick } what = kNone;
            if (!due_.empty() && due_.begin()->first < next) {
                next = due_.begin()->first;
                what = kAnswer;
            }
            const std::optional<TimePoint> deadline = controller->Deadline();
            if (deadline && *deadline < next && !(inside && deadline == deadlineInside_)) {
                next = *deadline;
                what = kDeadline;
            }
            if (view.enabled && view.NextTick() < next) {
                next = view.NextTick();
                what = kTick;
            }
            if (what == kNone) {
                return;
            }
            const TimePoint at = inside ? next : std::max(now, next);
            if (!inside) {
                now = at;
            }
            switch (what) {
                case kAnswer: {
                    const size_t request = due_.begin()->second;
                    due_.erase(due_.begin());
                    answeredAt.push_back(at);
                    controller->OnArrival({{replyOf(request)}, false}, at);
                    break;
                }
                case kDeadline:
                    if (inside) {
                        deadlineInside_ = deadline;
                    }
                    controller->OnWaitEnd(at);
                    break;
                case kTick:
                    if (inside) {
                        view.timerFrom = at;  // the timer goes on counting meanwhile
                    }
                    controller->Timer1Timer(at);
                    break;
                case kNone:
                    break;
            }
        }
    }

    void ScheduleAnswers() {
        for (; scheduled_ < link.sent.size(); ++scheduled_) {
            const auto sentMs =
                std::chrono::duration<double, std::milli>(link.sentAt[scheduled_] - kStart);
            if (const std::optional<double> at = answerAt_(scheduled_, sentMs.count())) {
                for (int copy = 0; copy < copies_; ++copy) {
                    const auto when =
                        kStart + std::chrono::duration_cast<PollClock::duration>(
                                     std::chrono::duration<double, std::milli>(*at + copy));
                    due_.emplace(when, scheduled_);
                }
            }
        }
    }

    // The reply to a request; the shake value alone unless a test says otherwise.
    std::function<std::string(size_t request)> replyOf = [](size_t request) {
        return Reply(ValueOf(request));
    };

    // 0.30 to 0.99 and round again: each answer asks for a level other than the last.
    static std::string ValueOf(size_t request) { return "0." + std::to_string(30 + request % 70); }

    // The first stop of the effect made at or after the time, if any.
    std::optional<TimePoint> FirstStopFrom(TimePoint from, std::string_view stop = "stop 7") const {
        for (size_t i = 0; i < cape.calls.size(); ++i) {
            if (cape.calls[i] == stop && cape.callAt[i] >= from) {
                return cape.callAt[i];
            }
        }
        return std::nullopt;
    }

    // The requests sent at or after the time, and the median spacing between them.
    double MedianSpacingFrom(TimePoint from) const {
        std::vector<double> spacing;
        for (size_t i = 1; i < link.sentAt.size(); ++i) {
            if (link.sentAt[i - 1] >= from) {
                spacing.push_back(
                    std::chrono::duration<double, std::milli>(link.sentAt[i] - link.sentAt[i - 1])
                        .count());
            }
        }
        if (spacing.empty()) {
            return 0;
        }
        std::nth_element(spacing.begin(), spacing.begin() + spacing.size() / 2, spacing.end());
        return spacing[spacing.size() / 2];
    }

    // Never two requests without an answer or the end of a wait between them.
    void ExpectNeverFlooded() const {
        for (size_t i = 1; i < link.sentAt.size(); ++i) {
            const TimePoint before = link.sentAt[i - 1], after = link.sentAt[i];
            const bool answered =
                std::any_of(answeredAt.begin(), answeredAt.end(),
                            [&](TimePoint t) { return t >= before && t <= after; });
            EXPECT_TRUE(answered || after - before >= kLateAllowance)
                << "requests at " << Ms(before) << " and " << Ms(after) << " ms";
        }
    }

    std::vector<TimePoint> answeredAt;

private:
    AnswerAt answerAt_;
    int copies_ = 1;
    std::multimap<TimePoint, size_t> due_;  // answer time -> request
    size_t scheduled_ = 0;
    std::optional<TimePoint> deadlineInside_;  // an end of wait delivered inside a call
};

// Frames every 1000/fps ms: a request is answered at the end of the frame it came in.
AnswerAt FrameLoop(double fps, double stopAtMs = 1e9) {
    return [=](size_t, double sentMs) -> std::optional<double> {
        if (sentMs >= stopAtMs) {
            return std::nullopt;
        }
        const double frame = 1000.0 / fps;
        return (std::floor(sentMs / frame) + 1) * frame;
    };
}

AnswerAt After(double ms, double stopAtMs = 1e9) {
    return [=](size_t, double sentMs) -> std::optional<double> {
        if (sentMs >= stopAtMs) {
            return std::nullopt;
        }
        return sentMs + ms;
    };
}

// Answers 0 to maxMs late, spread evenly over the requests.
AnswerAt Spread(double maxMs, double stopAtMs = 1e9) {
    return [=](size_t request, double sentMs) -> std::optional<double> {
        if (sentMs >= stopAtMs) {
            return std::nullopt;
        }
        return sentMs + maxMs * static_cast<double>(request * 37 % 101) / 100.0;
    };
}

// Every Nth answer hitchLateMs late (a frame hitch), the others within a millisecond.
AnswerAt Hitch(size_t every, double hitchLateMs, double stopAtMs = 1e9) {
    return [=](size_t request, double sentMs) -> std::optional<double> {
        if (sentMs >= stopAtMs) {
            return std::nullopt;
        }
        return sentMs + (request % every == every - 1 ? hitchLateMs : 0.5);
    };
}

// When the simulator falls quiet, the stop of the shake and of a held gun and "--.--" come
// 120 ms after the first request left unanswered, however late answers came before, and the
// first slow poll a second after that stop.
TEST_F(SimulatedExchangeTest, SilenceComes120MsAfterTheUnansweredRequest) {
    constexpr double kStopsAt = 3000;
    struct Row {
        const char* name;
        AnswerAt answers;
        int copies;
        bool gunHeld = false;
    } const rows[] = {
        {"prompt answers", After(0.5, kStopsAt), 1},
        {"prompt answers, a gun held", After(0.5, kStopsAt), 1, true},
        {"every answer twice", After(0.5, kStopsAt), 2},
        {"a hitch every 25th answer", Hitch(25, 14, kStopsAt), 1, true},
        {"answers 30 ms late", After(30, kStopsAt), 1},
        {"answers 0-100 ms late", Spread(100, kStopsAt), 1},
        {"a frame loop at 12 fps", FrameLoop(12, kStopsAt), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Begin();
        answeredAt.clear();
        if (row.gunHeld) {
            controller->SetWeapon(0, {21, 80});
            replyOf = [](size_t request) { return Triggers(ValueOf(request), "1", ""); };
        } else {
            replyOf = [](size_t request) { return Reply(ValueOf(request)); };
        }
        Simulate(row.answers, row.copies, 6000);
        const auto firstUnanswered = std::find_if(link.sentAt.begin(), link.sentAt.end(),
                                                  [](TimePoint t) { return t >= At(kStopsAt); });
        ASSERT_NE(firstUnanswered, link.sentAt.end());
        EXPECT_EQ(FirstStopFrom(kStart), FirstStopFrom(*firstUnanswered)) << "a stop before";
        const std::optional<TimePoint> stop = FirstStopFrom(*firstUnanswered);
        ASSERT_TRUE(stop.has_value());
        EXPECT_EQ(*stop - *firstUnanswered, kLateAllowance);
        if (row.gunHeld) {
            EXPECT_EQ(FirstStopFrom(kStart, "stop 21"), stop);
        }
        ASSERT_GT(link.sentAt.end() - firstUnanswered, 1);
        EXPECT_EQ(*std::next(firstUnanswered) - *stop, milliseconds(kSlowInterval));
        EXPECT_EQ(view.label7, "Shake level: --.--");
        EXPECT_EQ(view.interval, kSlowInterval);
        ExpectNeverFlooded();
    }
}

// A simulator that hitches now and then, or whose frame loop runs behind, answers up to 100 ms
// after the request: the shake and a held gun never stop, and the simulator is asked as often
// as one request at a time allows.
TEST_F(SimulatedExchangeTest, AnswersUpTo100MsLateNeverStopTheShakeOrAHeldGun) {
    struct Row {
        const char* name;
        AnswerAt answers;
        double spacingP50AtMost;
    } const rows[] = {
        {"a 14 ms hitch every 25th answer", Hitch(25, 14), 51},
        {"a 14 ms hitch every 3rd answer", Hitch(3, 14), 51},
        {"a 100 ms hitch every 5th answer", Hitch(5, 100), 51},
        {"144 fps", FrameLoop(144), 51},
        {"12 fps", FrameLoop(12), 84},
        {"20 fps", FrameLoop(20), 51},
        {"30 fps", FrameLoop(30), 51},
        {"answers 0-100 ms late", Spread(100), 100},
        {"answers 95 ms late", After(95), 96},
        {"answers 30 ms late", After(30), 51},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Begin();
        answeredAt.clear();
        controller->SetWeapon(0, {21, 80});
        replyOf = [](size_t request) { return Triggers(ValueOf(request), "1", ""); };
        Simulate(row.answers, 1, 5000);
        EXPECT_EQ(FirstStopFrom(kStart), std::nullopt);
        EXPECT_EQ(FirstStopFrom(kStart, "stop 21"), std::nullopt);
        EXPECT_TRUE(controller->WeaponHeld(0));
        EXPECT_EQ(view.interval, kFastInterval);
        EXPECT_LE(MedianSpacingFrom(At(1000)), row.spacingP50AtMost);
        ExpectNeverFlooded();
    }
}

// A cape SDK whose calls take 20 ms and handle messages meanwhile, with the guns' triggers
// changing at every answer, or 60 ms with the shake alone: ticks and answers fall due inside
// the calls and run after them. A simulator that answers every request at once is never taken
// for silent: no stop of the shake, no "--.--", no slow poll.
TEST_F(SimulatedExchangeTest, ASlowCapeNeverMakesAPromptSimulatorLookSilent) {
    struct Row {
        const char* name;
        long callMs;
        bool guns;
    } const rows[] = {
        {"20 ms calls, the guns changing", 20, true},
        {"60 ms calls, the shake alone", 60, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Begin();
        answeredAt.clear();
        if (row.guns) {
            controller->SetWeapon(0, {21, 80});
            controller->SetWeapon(1, {22, 60});
            replyOf = [](size_t request) {
                const char* held = request % 2 == 0 ? "1" : "0";
                return Triggers(ValueOf(request), held, held);
            };
        } else {
            replyOf = [](size_t request) { return Reply(ValueOf(request)); };
        }
        cape.callTakes = milliseconds(row.callMs);
        Simulate(After(0.5), 1, 5000);
        EXPECT_GT(link.sent.size(), 40u);
        EXPECT_EQ(FirstStopFrom(kStart), std::nullopt);
        EXPECT_NE(view.label7, "Shake level: --.--");
        EXPECT_EQ(view.interval, kFastInterval);
        ExpectNeverFlooded();
    }
}

}  // namespace
}  // namespace tremblet

#include "link/ShakeController.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ShakeReply.h"

namespace tremblet {
namespace {

using Calls = std::vector<std::string>;

class FakeLink : public DatagramLink {
public:
    void Send(std::string_view datagram) override {
        if (failSends) {
            throw std::runtime_error("host not found");
        }
        sent.emplace_back(datagram);
    }
    std::vector<std::string> sent;
    bool failSends = false;
};

class FakeCape : public ShakeCape {
public:
    void qvPlayEffect(int32_t effect, int32_t repeat) override {
        calls.push_back("play " + std::to_string(effect) + " " + std::to_string(repeat));
    }
    void qvStopEffect(int32_t effect) override {
        if (throwOnStop) {
            throw std::runtime_error("cape gone");
        }
        calls.push_back("stop " + std::to_string(effect));
    }
    void qvSetEffectLevel(int32_t effect, int32_t level) override {
        calls.push_back("level " + std::to_string(effect) + " " + std::to_string(level));
    }
    Calls calls;
    bool throwOnStop = false;
};

constexpr std::string_view kUnchanged = "(unchanged)";

class FakeView : public ShakeView {
public:
    void SetStatusText(std::string_view text) override { label10 = text; }
    void SetLevelText(std::string_view text) override { label7 = text; }
    void SetTimerEnabled(bool on) override { enabled = on; }
    void SetTimerInterval(unsigned ms) override { interval = ms; }
    void Close() override { ++closes; }

    std::string label10{kUnchanged};
    std::string label7{kUnchanged};
    bool enabled = true;
    unsigned interval = kFastInterval;
    int closes = 0;
};

std::string Reply(std::string_view value) {
    return testing::ShakeReply(value);
}

const std::string kNoValue = "A/180\\1/182\\0";  // a reply without parameter 54

// One event of the exchange, as the window delivers it.
struct Event {
    enum Kind { kTick, kArrival, kReadFailure, kWaitEnd } kind;
    std::vector<std::string> datagrams;  // kArrival: oldest first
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

// A state to start from: the rate and the view's interval agree, nothing is pending.
ShakeState Start(PollRate rate, EffectState effect, uint32_t lastLevel,
                 ReplyTiming timing = ReplyTiming::kFresh) {
    ShakeState state;
    state.rate = rate;
    state.effect = effect;
    state.FLastLevel = lastLevel;
    state.timing = timing;
    return state;
}

class ShakeControllerTest : public ::testing::Test {
protected:
    // A controller that starts from the given state, with a cape and effect handle 7.
    ShakeController& Begin(ShakeState start = {}) {
        view = FakeView();
        view.interval = start.rate == PollRate::kFast ? kFastInterval : kSlowInterval;
        link = FakeLink();
        cape = FakeCape();
        controller.emplace(link, view, std::move(start));
        controller->SetCape(&cape, 7);
        return *controller;
    }

    // Delivers the events in order; returns the cape calls they made.
    Calls Run(const std::vector<Event>& events) {
        cape.calls.clear();
        for (const Event& event : events) {
            switch (event.kind) {
                case Event::kTick:
                    controller->Timer1Timer();
                    EXPECT_TRUE(view.enabled) << "the timer must run again after a tick";
                    break;
                case Event::kArrival:
                    controller->OnArrival({event.datagrams, false});
                    break;
                case Event::kReadFailure:
                    controller->OnArrival({{}, true});
                    break;
                case Event::kWaitEnd:
                    controller->OnWaitEnd();
                    break;
            }
        }
        return cape.calls;
    }

    const ShakeState& State() const { return controller->State(); }

    FakeLink link;
    FakeCape cape;
    FakeView view;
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
        EXPECT_FALSE(controller->WaitOpen());
        EXPECT_EQ(view.closes, 0);
    }
}

// When the answers come: within the wait, after it, in bursts, or not at all. Each row starts
// from a state of its own and delivers its events in order.
TEST_F(ShakeControllerTest, EventTable) {
    using enum EffectState;
    using enum PollRate;
    using enum ReplyTiming;
    struct Row {
        const char* name;
        ShakeState before;
        std::vector<Event> events;
        Calls calls;
        std::string_view label7;
        unsigned intervalAfter;
        ReplyTiming timingAfter;
        bool pendingAfter = false;
    };
    const Row rows[] = {
        // clang-format off
        {"an answer within the wait closes it; its end changes nothing",
         Start(kFast, kPlaying, 9), {Tick(), ArriveValue("0.30"), WaitEnd()}, {"level 7 30"}, "Shake level: 0.30", 50, kFresh},
        {"a late answer while fresh: silence, then played the moment it comes",
         Start(kFast, kPlaying, 30), {Tick(), WaitEnd(), ArriveValue("0.30")}, {"stop 7", "level 7 30"}, "Shake level: 0.30", 50, kBuffered},
        {"a late answer counts for the next wait",
         Start(kFast, kPlaying, 9, kBuffered), {Tick(), WaitEnd(), ArriveValue("0.31"), Tick(), WaitEnd()}, {"level 7 31"}, "Shake level: 0.31", 50, kBuffered, true},
        {"buffered: a wait without an answer holds and changes nothing",
         Start(kFast, kPlaying, 9, kBuffered), {Tick(), WaitEnd()}, {}, kUnchanged, 50, kHeld},
        {"held: the late answer comes and the timing is buffered again",
         Start(kFast, kPlaying, 9, kHeld), {ArriveValue("0.32")}, {"level 7 32"}, "Shake level: 0.32", 50, kBuffered},
        {"held: an answer within the wait, buffered again",
         Start(kFast, kPlaying, 9, kHeld), {Tick(), ArriveValue("0.33")}, {"level 7 33"}, "Shake level: 0.33", 50, kBuffered},
        {"buffered: two waits in a row without an answer are silence",
         Start(kFast, kPlaying, 9, kBuffered), {Tick(), WaitEnd(), Tick(), WaitEnd()}, {"stop 7"}, "Shake level: --.--", 1000, kFresh},
        {"a late answer while slow: fast again at once",
         Start(kSlow, kStopped, 9), {ArriveValue("0.34")}, {"level 7 34"}, "Shake level: 0.34", 50, kBuffered},
        {"a burst: the newest reply is played, junk behind it is not a reply",
         Start(kFast, kPlaying, 9), {Tick(), Arrive({Reply("0.35"), Reply("0.36"), "A/"})}, {"level 7 36"}, "Shake level: 0.36", 50, kFresh},
        {"junk alone is nothing: the end of the wait decides",
         Start(kFast, kPlaying, 9), {Tick(), Arrive({"A", "A/"}), WaitEnd()}, {"stop 7"}, "Shake level: --.--", 1000, kFresh},
        {"an empty arrival is nothing",
         Start(kFast, kPlaying, 9, kBuffered), {Tick(), Arrive({}), WaitEnd()}, {}, kUnchanged, 50, kHeld},
        {"a failed read while the wait is open is silence, buffered or not",
         Start(kFast, kPlaying, 9, kBuffered), {Tick(), ReadFailure()}, {"stop 7"}, "Shake level: --.--", 1000, kFresh},
        {"a failed read with no wait open is dropped",
         Start(kFast, kPlaying, 9), {Tick(), ArriveValue("0.37"), ReadFailure()}, {"level 7 37"}, "Shake level: 0.37", 50, kFresh},
        {"a tick that finds its wait open ends it first",
         Start(kFast, kPlaying, 9), {Tick(), Tick()}, {"stop 7"}, "Shake level: --.--", 1000, kFresh, true},
        {"a reply without a value keeps the request; the next tick only waits",
         Start(kFast, kPlaying, 9), {Tick(), Arrive({kNoValue}), Tick()}, {"stop 7"}, "Shake level: --.--", 50, kFresh, true},
        {"after a silence the same level plays again",
         Start(kFast, kPlaying, 36), {Tick(), WaitEnd(), Tick(), ArriveValue("0.36")}, {"stop 7", "level 7 36"}, "Shake level: 0.36", 50, kFresh},
        {"after a failed read the same level plays again",
         Start(kFast, kPlaying, 36), {Tick(), ReadFailure(), Tick(), ArriveValue("0.36")}, {"stop 7", "level 7 36"}, "Shake level: 0.36", 50, kFresh},
        {"after a reply without a value the same level plays again",
         Start(kFast, kPlaying, 36), {Tick(), Arrive({kNoValue}), Tick(), ArriveValue("0.36")}, {"stop 7", "level 7 36"}, "Shake level: 0.36", 50, kFresh},
        {"after a silence while paused the same level only plays",
         Start(kFast, kPaused, 36), {Tick(), WaitEnd(), Tick(), ArriveValue("0.36")}, {"stop 7", "play 7 -1"}, "Shake level: --.--", 50, kFresh},
        // clang-format on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Begin(row.before);
        EXPECT_EQ(Run(row.events), row.calls);
        EXPECT_EQ(view.label7, row.label7);
        EXPECT_EQ(view.interval, row.intervalAfter);
        EXPECT_EQ(State().timing, row.timingAfter);
        EXPECT_EQ(State().FPendingRequests.size(), row.pendingAfter ? 1u : 0u);
    }
}

// A held wait leaves everything as it was, but asks again at the next tick.
TEST_F(ShakeControllerTest, AHeldWaitChangesNothingButAsksAgain) {
    Begin(Start(PollRate::kFast, EffectState::kPlaying, 50, ReplyTiming::kBuffered));
    view.label10 = "(status)";
    view.label7 = "(level)";
    EXPECT_EQ(Run({Tick(), WaitEnd()}), Calls{});
    EXPECT_EQ(State().timing, ReplyTiming::kHeld);
    EXPECT_EQ(view.label10, "(status)");
    EXPECT_EQ(view.label7, "(level)");
    EXPECT_EQ(view.interval, kFastInterval);
    EXPECT_EQ(State().effect, EffectState::kPlaying);
    EXPECT_EQ(State().FLastLevel, 50u);
    Run({Tick()});
    EXPECT_EQ(link.sent.size(), 2u);
}

// A simulator that always answers late, after the wait: from the second answer on, no poll
// counts as silence, and every answer is played as it comes.
TEST_F(ShakeControllerTest, ASimulatorThatAlwaysAnswersLateNeverFallsSilent) {
    Begin();
    EXPECT_EQ(Run({Tick(), WaitEnd(), ArriveValue("0.10")}), (Calls{"stop 7", "level 7 10"}));
    for (int poll = 0; poll < 20; ++poll) {
        const std::string value = "0." + std::to_string(11 + poll);
        const Calls calls = Run({Tick(), WaitEnd(), ArriveValue(value)});
        EXPECT_EQ(calls, Calls{"level 7 " + std::to_string(11 + poll)}) << value;
    }
    EXPECT_EQ(link.sent.size(), 21u);
    EXPECT_EQ(view.interval, kFastInterval);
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
        EXPECT_EQ(State().timing, ReplyTiming::kFresh);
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
    Run({Tick(), ArriveValue("0.5")});
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(view.label10, "Reading...");
    EXPECT_EQ(view.label7, "Shake level: 0.5");
    EXPECT_EQ(State().FLastLevel, 50u);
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
    EXPECT_THROW(controller->Timer1Timer(), std::runtime_error);
    EXPECT_TRUE(view.enabled);
}

}  // namespace
}  // namespace tremblet

#include "link/ShakeController.h"

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ShakeReply.h"

namespace tremblet {
namespace {

using Calls = std::vector<std::string>;

// What one receive brings: a datagram (possibly empty), or a failure.
struct Incoming {
    std::string datagram;
    bool fails = false;
};

class FakeLink : public DatagramLink {
public:
    void Send(std::string_view datagram) override {
        if (failSends) {
            throw LinkError("host not found");
        }
        sent.emplace_back(datagram);
        receivedSinceSend = false;
    }
    // Before the send: what was queued when the tick began; after a receive: what stood
    // behind the datagram it took.
    std::string TakeNewestQueued() override {
        std::string& source = receivedSinceSend ? behind : queued;
        return std::exchange(source, std::string());
    }
    std::string Receive() override {
        ++receives;
        receivedSinceSend = true;
        if (incoming.empty()) {
            return {};
        }
        const Incoming next = incoming.front();
        incoming.pop_front();
        if (next.fails) {
            throw LinkError("connection reset");
        }
        return next.datagram;
    }

    std::deque<Incoming> incoming;
    std::string queued, behind;
    std::vector<std::string> sent;
    int receives = 0;
    bool failSends = false;
    bool receivedSinceSend = false;
};

class FakeCape : public ShakeCape {
public:
    void qvPlayEffect(int32_t effect, int32_t repeat) override {
        calls.push_back("play " + std::to_string(effect) + " " + std::to_string(repeat));
    }
    void qvStopEffect(int32_t effect) override {
        calls.push_back("stop " + std::to_string(effect));
    }
    void qvSetEffectLevel(int32_t effect, int32_t level) override {
        if (throwOnLevel) {
            throw std::runtime_error("cape gone");
        }
        calls.push_back("level " + std::to_string(effect) + " " + std::to_string(level));
    }
    Calls calls;
    bool throwOnLevel = false;
};

class FakeView : public ShakeView {
public:
    void SetStatusText(std::string_view text) override { label10 = text; }
    void SetLevelText(std::string_view text) override { label7 = text; }
    void SetTimerEnabled(bool on) override { enabled = on; }
    unsigned TimerInterval() const override { return interval; }
    void SetTimerInterval(unsigned ms) override { interval = ms; }
    void Close() override { ++closes; }

    std::string label10;
    std::string label7 = "Shake level:";
    bool enabled = false;
    unsigned interval = kFastInterval;
    int closes = 0;
};

std::string Reply(std::string_view value) {
    return testing::ShakeReply(value);
}

class ShakeControllerTest : public ::testing::Test {
protected:
    ShakeControllerTest() {
        fields.FCape = &cape;
        fields.FEffect = 7;
    }

    // One tick that receives the given datagram; returns the cape calls it made.
    Calls Tick(const Incoming& incoming) {
        link.incoming.push_back(incoming);
        return Tick();
    }
    Calls Tick() {
        cape.calls.clear();
        link.receivedSinceSend = false;
        Timer1Timer(fields, link, view);
        EXPECT_TRUE(view.enabled);
        return cape.calls;
    }
    Calls TickWithValue(std::string_view value) { return Tick({Reply(value)}); }

    FakeLink link;
    FakeCape cape;
    FakeView view;
    FormFields fields;
};

constexpr std::string_view kUnchanged = "(unchanged)";

// Every outcome of a tick in every state it can meet.
TEST_F(ShakeControllerTest, OutcomeTable) {
    struct Row {
        const char* name;
        unsigned intervalBefore;
        bool pausedBefore;
        uint32_t lastLevelBefore;
        Incoming incoming;
        Calls calls;
        std::string_view label10;
        std::string_view label7;
        bool pausedAfter;
        uint32_t lastLevelAfter;
        bool pendingAfter;
        unsigned intervalAfter;
    } const rows[] = {
        // clang-format off
        {"silence, fast", 50, false, 9, {""}, {"stop 7"}, kUnchanged, "Shake level: --.--", false, 9, false, 1000},
        {"silence, slow", 1000, true, 9, {""}, {}, kUnchanged, kUnchanged, true, 9, false, 1000},
        {"failed receive, fast", 50, true, 9, {"", true}, {"stop 7"}, "Try to read data...", "Shake level: --.--", true, 9, false, 1000},
        {"failed receive, slow", 1000, false, 9, {"", true}, {}, "Try to read data...", kUnchanged, false, 9, false, 1000},
        {"no value, not paused", 1000, false, 9, {"A/180\\1"}, {"stop 7"}, "Reading...", "Shake level: --.--", false, 9, true, 50},
        {"no value, paused", 50, true, 9, {"A/180\\1"}, {}, "Reading...", "Shake level: --.--", true, 9, true, 50},
        {"level 1, not paused", 1000, false, 9, {Reply("0.01")}, {"stop 7"}, "Reading...", "Shake level: 0.01", true, 9, false, 50},
        {"level 1, paused", 50, true, 9, {Reply("0.01")}, {}, "Reading...", kUnchanged, true, 9, false, 50},
        {"new level, paused", 50, true, 9, {Reply("0.35")}, {"play 7 -1", "level 7 35"}, "Reading...", "Shake level: 0.35", false, 35, false, 50},
        {"same level, paused", 50, true, 35, {Reply("0.351")}, {"play 7 -1"}, "Reading...", kUnchanged, false, 35, false, 50},
        {"new level, playing", 50, false, 9, {Reply("0.35")}, {"level 7 35"}, "Reading...", "Shake level: 0.35", false, 35, false, 50},
        {"same level, playing", 50, false, 35, {Reply("0.35")}, {}, "Reading...", kUnchanged, false, 35, false, 50},
        // A failed send counts as a failed receive, and no receive is made.
        {"failed send, fast", 50, false, 9, {}, {"stop 7"}, "Try to read data...", "Shake level: --.--", false, 9, false, 1000},
        // A value that is not a number counts as no value.
        {"two full stops", 1000, false, 9, {Reply("1.2.3")}, {"stop 7"}, "Reading...", "Shake level: --.--", false, 9, true, 50},
        {"full stops only", 50, true, 9, {Reply("..")}, {}, "Reading...", "Shake level: --.--", true, 9, true, 50},
        {"two bytes", 50, false, 9, {"A/"}, {"stop 7"}, kUnchanged, "Shake level: --.--", false, 9, false, 1000},
        {"three bytes", 1000, false, 9, {"A/x"}, {"stop 7"}, "Reading...", "Shake level: --.--", false, 9, true, 50},
        // clang-format on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        link = FakeLink();
        view = FakeView();
        view.label10 = std::string(kUnchanged);
        view.label7 = std::string(kUnchanged);
        view.interval = row.intervalBefore;
        fields.FShakePaused = row.pausedBefore;
        fields.FLastLevel = row.lastLevelBefore;
        fields.FPendingRequests.clear();
        const bool failedSend = std::string_view(row.name).starts_with("failed send");
        link.failSends = failedSend;

        const Calls calls = failedSend ? Tick() : Tick(row.incoming);

        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(view.label10, row.label10);
        EXPECT_EQ(view.label7, row.label7);
        EXPECT_EQ(fields.FShakePaused, row.pausedAfter);
        EXPECT_EQ(fields.FLastLevel, row.lastLevelAfter);
        EXPECT_EQ(fields.FPendingRequests.size(), row.pendingAfter ? 1u : 0u);
        EXPECT_EQ(view.interval, row.intervalAfter);
        EXPECT_EQ(link.receives, failedSend ? 0 : 1);
        EXPECT_EQ(view.closes, 0);
    }
}

// The run of a session as the simulator goes quiet, comes back, and changes its value.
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
        {"0.36", {}, "Shake level: --.--", true},                 // stopped for silence, not paused
        {"0.40", {"level 7 40"}, "Shake level: 0.40", true},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        const size_t sentBefore = link.sent.size();
        Calls calls;
        if (!step.value) {
            calls = Tick();
        } else if (step.value->empty()) {
            calls = Tick({"A/180\\1/182\\0"});
        } else {
            calls = TickWithValue(*step.value);
        }
        EXPECT_EQ(calls, step.calls);
        EXPECT_EQ(view.label7, step.label7);
        EXPECT_EQ(link.sent.size() - sentBefore, step.sends ? 1u : 0u);
        EXPECT_EQ(view.interval, step.value ? kFastInterval : kSlowInterval);
    }
    EXPECT_EQ(view.label10, "Reading...");
}

TEST_F(ShakeControllerTest, AFailedReceiveLeavesItsStatusThroughSilence) {
    Tick({"", true});
    EXPECT_EQ(view.label10, "Try to read data...");
    Tick();
    Tick();
    EXPECT_EQ(view.label10, "Try to read data...");
    TickWithValue("0.5");
    EXPECT_EQ(view.label10, "Reading...");
}

TEST_F(ShakeControllerTest, ACloseRequestClosesAndTheTickStillRuns) {
    fields.FCloseRequested = true;
    fields.FCape = nullptr;  // the effect file was missing: no cape object
    TickWithValue("0.5");
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(view.label7, "Shake level: 0.5");
    EXPECT_EQ(fields.FLastLevel, 50u);
    EXPECT_TRUE(cape.calls.empty());
}

TEST_F(ShakeControllerTest, NoCapeObjectMeansNoCapeCalls) {
    fields.FCape = nullptr;
    Tick();
    TickWithValue("0.00");
    TickWithValue("0.5");
    TickWithValue("0.6");
    EXPECT_TRUE(cape.calls.empty());
    EXPECT_EQ(view.label7, "Shake level: 0.6");
}

TEST_F(ShakeControllerTest, AHugeValueSetsTheLargestLevelNotAWrappedOne) {
    EXPECT_EQ(TickWithValue("4294967296.01"), Calls{"level 7 2147483647"});
    EXPECT_FALSE(fields.FShakePaused);
}

TEST_F(ShakeControllerTest, TheTimerRunsAgainWhateverFailsInTheTick) {
    cape.throwOnLevel = true;
    link.incoming.push_back({Reply("0.5")});
    EXPECT_THROW(Timer1Timer(fields, link, view), std::runtime_error);
    EXPECT_TRUE(view.enabled);
}

// For freshness, an answer that a newer one has replaced is never played: the newest one
// queued before the send stands in for the tick's own answer, which wins when it comes.
TEST_F(ShakeControllerTest, TheNewestAnswerIsPlayed) {
    link.queued = Reply("0.5");
    link.incoming = {{Reply("0.6")}};
    EXPECT_EQ(Tick(), Calls{"level 7 60"});

    link.queued = Reply("0.7");  // the tick's own answer misses the wait
    EXPECT_EQ(Tick(), Calls{"level 7 70"});

    link.incoming = {{Reply("0.8")}};  // a burst: a newer answer stands behind the first
    link.behind = Reply("0.9");
    EXPECT_EQ(Tick(), Calls{"level 7 90"});
    EXPECT_TRUE(fields.FReplyTiming.buffered);
}

// The timing states, tick by tick: fresh until an answer is found queued, then buffered,
// where one tick without a reply is held and the second in a row is silence.
TEST_F(ShakeControllerTest, FreshAndBufferedTiming) {
    struct Step {
        const char* name;
        std::string queued;  // queued when the tick began
        std::optional<Incoming> inWait;
        Calls calls;
        std::string_view label7;
        unsigned interval;
        bool bufferedAfter;
    } const steps[] = {
        // clang-format off
        {"prompt answer", "", Incoming{Reply("0.30")}, {"level 7 30"}, "Shake level: 0.30", 50, false},
        {"late answer: silence, as ever", "", std::nullopt, {"stop 7"}, "Shake level: --.--", 1000, false},
        {"the late one is found queued", Reply("0.31"), Incoming{Reply("0.32")}, {"level 7 32"}, "Shake level: 0.32", 50, true},
        {"own answer late, nothing queued: held", "", std::nullopt, {}, "Shake level: 0.32", 50, true},
        {"the late answer stands in", Reply("0.33"), std::nullopt, {"level 7 33"}, "Shake level: 0.33", 50, true},
        {"nothing: held", "", std::nullopt, {}, "Shake level: 0.33", 50, true},
        {"answers again", "", Incoming{Reply("0.34")}, {"level 7 34"}, "Shake level: 0.34", 50, true},
        {"nothing: held", "", std::nullopt, {}, "Shake level: 0.34", 50, true},
        {"nothing again: silence, fresh", "", std::nullopt, {"stop 7"}, "Shake level: --.--", 1000, false},
        {"fresh: answer", "", Incoming{Reply("0.35")}, {"level 7 35"}, "Shake level: 0.35", 50, false},
        {"fresh: nothing is silence at once", "", std::nullopt, {"stop 7"}, "Shake level: --.--", 1000, false},
        {"buffered again", Reply("0.36"), Incoming{Reply("0.37")}, {"level 7 37"}, "Shake level: 0.37", 50, true},
        {"a two-byte answer is no reply: held", "", Incoming{"A/"}, {}, "Shake level: 0.37", 50, true},
        {"answers", "", Incoming{Reply("0.38")}, {"level 7 38"}, "Shake level: 0.38", 50, true},
        {"a failed receive is silence at once", "", Incoming{"", true}, {"stop 7"}, "Shake level: --.--", 1000, false},
        // clang-format on
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        link.queued = step.queued;
        if (step.inWait) {
            link.incoming.push_back(*step.inWait);
        }
        const size_t sentBefore = link.sent.size();
        EXPECT_EQ(Tick(), step.calls);
        EXPECT_EQ(view.label7, step.label7);
        EXPECT_EQ(view.interval, step.interval);
        EXPECT_EQ(fields.FReplyTiming.buffered, step.bufferedAfter);
        EXPECT_EQ(link.sent.size() - sentBefore, 1u);
        EXPECT_TRUE(fields.FPendingRequests.empty());  // every tick asks again
        EXPECT_TRUE(link.incoming.empty());
    }
}

TEST_F(ShakeControllerTest, AHeldTickChangesNothing) {
    link.queued = Reply("0.5");
    TickWithValue("0.5");
    view.label10 = "(status)";
    view.label7 = "(level)";
    fields.FShakePaused = false;
    EXPECT_EQ(Tick(), Calls{});
    EXPECT_EQ(view.label10, "(status)");
    EXPECT_EQ(view.label7, "(level)");
    EXPECT_EQ(view.interval, kFastInterval);
    EXPECT_EQ(fields.FLastLevel, 50u);
}

// A slow simulator whose answers never come within the wait: once answers run behind, most
// ticks stop waiting, and every kProbeEvery-th tick waits to see whether they are quick again.
TEST_F(ShakeControllerTest, ASlowSimulatorIsNotWaitedFor) {
    link.queued = Reply("0.10");  // buffered from the first tick on
    Tick();
    std::string waits;
    for (int tick = 0; tick < 16; ++tick) {
        link.queued = Reply(tick % 2 ? "0.21" : "0.20");
        const int before = link.receives;
        Tick();
        waits += link.receives > before ? 'w' : '-';
    }
    EXPECT_EQ(waits, "wwwwwww---w---w-");
    EXPECT_EQ(view.interval, kFastInterval);

    link.queued = Reply("0.22");  // nothing waited for; the queued answer plays
    EXPECT_EQ(Tick(), Calls{"level 7 22"});
    link.queued = Reply("0.23");
    EXPECT_EQ(Tick(), Calls{"level 7 23"});

    // The next probe finds the answers quick again, and from then on every tick waits.
    for (const char* value : {"0.24", "0.25"}) {
        const int before = link.receives;
        link.incoming = {{Reply(value)}};
        Tick();
        EXPECT_EQ(link.receives, before + 1);
        EXPECT_EQ(view.label7, "Shake level: " + std::string(value));
    }
}

TEST_F(ShakeControllerTest, ATickThatSendsNothingOnlyReceives) {
    link.queued = Reply("0.5");
    Tick({"A/180\\1"});  // a reply without a value keeps the request pending
    link.queued = Reply("0.6");
    link.incoming = {{Reply("0.7")}};
    Tick();
    EXPECT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(view.label7, "Shake level: 0.7");
    EXPECT_EQ(link.queued, Reply("0.6"));  // not looked at
}

}  // namespace
}  // namespace tremblet

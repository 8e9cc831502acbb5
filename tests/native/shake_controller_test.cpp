#include "link/ShakeController.h"

#include <deque>
#include <optional>
#include <string>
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
    }
    std::string Receive() override {
        ++receives;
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
    std::vector<std::string> sent;
    int receives = 0;
    bool failSends = false;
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

TEST_F(ShakeControllerTest, QueuedRepliesAreTakenOnePerTick) {
    link.incoming = {{Reply("0.5")}, {Reply("0.6")}};
    Tick();
    EXPECT_EQ(view.label7, "Shake level: 0.5");
    Tick();
    EXPECT_EQ(view.label7, "Shake level: 0.6");
}

}  // namespace
}  // namespace tremblet

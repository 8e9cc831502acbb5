// qvDevLink.exe with the engines' rumble and the gear's travel on, against a scripted
// simulator: the rumble's levels at idle and full power, its stop when the engines stop and at
// a silence; the gear's effect while it moves and its stop after; a reply without the
// instrument keys (online) playing neither; and with their settings absent the request as ever.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/win/CapeTrace.h"
#include "tests/win/ProgramFixture.h"
#include "tests/win/SimulatorPeer.h"
#include "tools/common/Microseconds.h"
#include "ui/ControlIds.h"

namespace tremblet::testing {
namespace {

// The virtual cape gives handles from 7 on: the shake's, then the engines', then the gear's.
constexpr const char* kEnginePlay = "qvPlayEffect 8 -1";
constexpr const char* kGearPlay = "qvPlayEffect 9 -1";

// Whether a traced call ("qvSetEffectLevel 8 50") is made on the effect.
bool OnEffect(const std::string& call, int effect) {
    std::istringstream words(call);
    std::string name;
    int handle = 0;
    return (words >> name >> handle) && handle == effect;
}

std::string EngineReply(const std::string& rpm0, const std::string& rpm1) {
    return "A/54\\0.00/180\\0/182\\0/28\\2/64\\0\\" + rpm0 + "/64\\1\\" + rpm1;
}

std::string GearReply(const std::string& position) {
    return "A/54\\0.00/180\\0/182\\0/56\\" + position + "/58\\" + position + "/60\\" + position;
}

class EngineGearTest : public ProgramFixture {
protected:
    void SetUp() override { PrepareFolder("engine-gear", peer_.Port()); }

    void WithBoth() {
        WriteText(dir_ / "engine.qve", "engine");
        WriteText(dir_ / "gear.qve", "gear");
        extraSettings_ = "EngineEff=" + (dir_ / "engine.qve").string() +
                         "\r\nGearEff=" + (dir_ / "gear.qve").string() + "\r\n";
        WriteSettings(dir_ / "conf.ini");
    }
    void LetItPoll(int requests = 3) {
        const int target = peer_.Requests() + requests;
        ASSERT_TRUE(WaitFor([&] { return peer_.Requests() >= target; }, 10s));
    }
    // Waits for the call to be traced since the given line.
    bool Traced(const std::string& call, size_t since, std::chrono::milliseconds timeout = 5s) {
        return WaitFor(
            [&] {
                // A timed trace's line has the call after its moment.
                return std::ranges::any_of(TraceSince(since), [&](const std::string& line) {
                    return line == call || line.ends_with(" " + call);
                });
            },
            timeout);
    }

    SimulatorPeer peer_;
};

// With none of the new settings: the request is the one it always was, and no effect is made
// beside the shake's.
TEST_F(EngineGearTest, WithTheirSettingsAbsentTheRequestIsAsEver) {
    peer_.SetShakeValue("0.30");
    Start();
    ASSERT_TRUE(program_.MainWindow());
    LetItPoll(5);
    EXPECT_EQ(peer_.LastRequest(), "R/54/180/182");
    EXPECT_EQ(program_.ControlText(kIdMemo1), "SDK ver: 100\r\n");
    CloseAndExpectExitCodeZero();
    const Lines trace = ReadLines(trace_);
    EXPECT_EQ(
        std::ranges::count_if(
            trace, [](const std::string& line) { return line.starts_with("qvCreateEffect"); }),
        1)
        << JoinLines(trace);
}

// The rumble at idle and at full power, stopped when the engines stop and at a silence; each
// level within one poll of the rpm's change.
TEST_F(EngineGearTest, TheRumbleFollowsTheRpmAndStops) {
    WithBoth();
    SetEnv("VIRTUAL_CAPE_TRACE_TIME", "1");
    peer_.SetReply(EngineReply("0.0", "0.0"));
    Start();
    ASSERT_TRUE(program_.MainWindow());
    LetItPoll(3);
    EXPECT_EQ(peer_.LastRequest(), "R/54/180/182/28/64\\0/64\\1/56/58/60");
    EXPECT_EQ(peer_.LastRequest().size(), 34u);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(program_.MainWindow(), kIdLbEngine)));

    struct Step {
        std::string rpm0, rpm1;
        Lines calls;  // the engine's calls it makes, in order
    };
    const std::vector<Step> steps = {
        {"600.0", "590.0", {kEnginePlay, "qvSetEffectLevel 8 10"}},  // idle
        {"3000.0", "2950.0", {"qvSetEffectLevel 8 50"}},             // full power
        {"2300.0", "2340.0", {"qvSetEffectLevel 8 39"}},             // cruise: the faster
        {"0.0", "0.0", {"qvStopEffect 8"}},                          // engines off
        {"700.0", "0.0", {kEnginePlay, "qvSetEffectLevel 8 12"}},
    };
    std::vector<double> fromReply, fromChange;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.rpm0);
        const size_t before = ReadLines(trace_).size();
        const long long changedAt = Microseconds();
        peer_.SetReply(EngineReply(step.rpm0, step.rpm1));
        ASSERT_TRUE(Traced(step.calls.back(), before)) << JoinLines(TraceSince(before));
        const std::vector<TimedCall> calls = TimedCalls(TraceSince(before));
        Lines engine;
        for (const TimedCall& call : calls) {
            if (OnEffect(call.call, 8)) {
                engine.push_back(call.call);
            }
        }
        EXPECT_EQ(engine, step.calls);
        // The cape's call, from the first reply with the new rpm and from the change itself.
        const std::vector<SimulatorPeer::Sent> sent = peer_.SentReplies();
        const auto first = std::ranges::find_if(sent, [&](const SimulatorPeer::Sent& s) {
            return s.at > changedAt && s.datagram == EngineReply(step.rpm0, step.rpm1);
        });
        const std::optional<TimedCall> made = FirstCallFrom(calls, step.calls.back());
        ASSERT_TRUE(made);
        ASSERT_NE(first, sent.end());
        fromReply.push_back(static_cast<double>(made->at - first->at) / 1000.0);
        fromChange.push_back(static_cast<double>(made->at - changedAt) / 1000.0);
    }
    const double slowestReply = *std::ranges::max_element(fromReply);
    const double slowestChange = *std::ranges::max_element(fromChange);
    std::printf(
        "rumble, %zu changes of rpm: the cape's level at most %.1f ms after the reply "
        "with the new rpm, %.1f ms after the change\n",
        fromReply.size(), slowestReply, slowestChange);
    EXPECT_LT(slowestChange, 50.0 + 50.0) << "within one poll of the change, and its answer";
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(program_.MainWindow(), kIdLbEngine)));

    const size_t before = ReadLines(trace_).size();
    peer_.SetReply(std::nullopt);  // silence
    EXPECT_TRUE(Traced("qvStopEffect 8", before));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(program_.MainWindow(), kIdLbEngine)));
    CloseAndExpectExitCodeZero();
    const std::vector<TimedCall> all = TimedCalls(ReadLines(trace_));
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2].call, "qvClose");
    EXPECT_EQ(all.back().call, "Release 0");
}

// The gear's effect while the legs travel, stopped once they have stood 250 ms.
TEST_F(EngineGearTest, TheGearPlaysWhileItMovesAndStopsAfter) {
    WithBoth();
    peer_.SetReply(GearReply("1.0"));
    Start();
    HWND window = program_.MainWindow();
    ASSERT_TRUE(window);
    LetItPoll(5);
    EXPECT_FALSE(Traced(kGearPlay, 0, 300ms)) << "a gear standing down never plays";

    const size_t before = ReadLines(trace_).size();
    for (int step = 9; step >= 0; --step) {
        peer_.SetReply(GearReply("0." + std::to_string(step)));
        LetItPoll(2);
        if (step == 5) {
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, kIdLbGear)));
        }
    }
    ASSERT_TRUE(Traced("qvStopEffect 9", before, 3s)) << JoinLines(TraceSince(before));
    Lines gear;
    for (const std::string& call : TraceSince(before)) {
        if (OnEffect(call, 9)) {
            gear.push_back(call);
        }
    }
    EXPECT_EQ(gear, (Lines{kGearPlay, "qvSetEffectLevel 9 60", "qvStopEffect 9"}));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, kIdLbGear)));
    CloseAndExpectExitCodeZero();
}

// Online the simulator leaves the instrument keys out: neither plays, the poll stays fast, and
// no line per reply.
TEST_F(EngineGearTest, ARepliesWithoutTheInstrumentKeysPlaysNeither) {
    WithBoth();
    peer_.SetReply("A/28\\2/180\\0/182\\0");
    Start();
    ASSERT_TRUE(program_.MainWindow());
    LetItPoll(20);
    const Lines trace = ReadLines(trace_);
    EXPECT_EQ(std::ranges::count(trace, std::string(kEnginePlay)), 0) << JoinLines(trace);
    EXPECT_EQ(std::ranges::count(trace, std::string(kGearPlay)), 0) << JoinLines(trace);
    EXPECT_EQ(program_.ControlText(kIdMemo1), "SDK ver: 100\r\n");
    EXPECT_EQ(program_.ControlText(kIdLabel10), "Reading...");
    CloseAndExpectExitCodeZero();
}

// Bad values are named in the log box, and their defaults used.
TEST_F(EngineGearTest, BadValuesAreLoggedAndTheDefaultsUsed) {
    WithBoth();
    extraSettings_ += "EngineLevel=150\r\nEngineRpm=abc\r\nGearLevel=1\r\n";
    WriteSettings(dir_ / "conf.ini");
    peer_.SetReply(EngineReply("3000.0", "0.0"));
    Start();
    ASSERT_TRUE(program_.MainWindow());
    EXPECT_TRUE(Traced("qvSetEffectLevel 8 50", 0));
    EXPECT_EQ(program_.ControlText(kIdMemo1),
              "EngineLevel: 50 used, \"150\" is not a whole number 2-100\r\n"
              "EngineRpm: 3000 used, \"abc\" is not a whole number 500-20000\r\n"
              "GearLevel: 60 used, \"1\" is not a whole number 2-100\r\n"
              "SDK ver: 100\r\n");
    CloseAndExpectExitCodeZero();
}

}  // namespace
}  // namespace tremblet::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: engine_gear_test PROGRAM\n");
        return 2;
    }
    tremblet::testing::g_program = tremblet::testing::WindowsPath(argv[1]);
    return RUN_ALL_TESTS();
}

// qvDevLink.exe with the shake's gain in its settings, and "Test the cape" chosen from its
// window menu: the cape's calls, their order and their spacing.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/win/CapeTrace.h"
#include "tests/win/ProgramFixture.h"
#include "tests/win/SimulatorPeer.h"
#include "ui/ControlIds.h"

namespace tremblet::testing {
namespace {

std::wstring g_virtualCape;  // the virtual cape's DLL

Lines CallsOf(const std::vector<TimedCall>& calls) {
    Lines names;
    for (const TimedCall& call : calls) {
        names.push_back(call.call);
    }
    return names;
}

class ShakeGainTest : public ProgramFixture {
protected:
    void SetUp() override { PrepareFolder("gain", peer_.Port()); }

    void WithSettings(const std::string& mainLines) {
        extraSettings_ = mainLines;
        WriteSettings(dir_ / "conf.ini");
    }
    void LetItPoll(int requests = 3) {
        const int target = peer_.Requests() + requests;
        ASSERT_TRUE(WaitFor([&] { return peer_.Requests() >= target; }, 10s));
    }

    SimulatorPeer peer_;
};

// At 200 the levels double, up to 100: the rules on the level apply to the doubled one,
// while the level line shows the simulator's value.
TEST_F(ShakeGainTest, At200TheLevelsDoubleUpTo100) {
    WithSettings("ShakeGain=200\r\n");
    peer_.SetReply(std::nullopt);
    Start();
    ASSERT_TRUE(program_.MainWindow());
    LetItPoll(1);
    EXPECT_TRUE(WaitFor([&] { return program_.ControlText(kIdLabel7) == "Shake level: --.--"; }));
    EXPECT_EQ(program_.ControlText(kIdMemo1), "SDK ver: 100\r\n") << "no line for a good gain";

    struct Step {
        const char* value;
        Lines calls;
        const char* label7;
    } const steps[] = {
        {"0.30", {"qvSetEffectLevel 7 60"}, "Shake level: 0.30"},
        {"0.60", {"qvSetEffectLevel 7 100"}, "Shake level: 0.60"},
        {"0.70", {}, "Shake level: 0.60"},  // 100 again: no call
        {"0.01", {"qvSetEffectLevel 7 2"}, "Shake level: 0.01"},
        {"0.004", {"qvStopEffect 7"}, "Shake level: 0.004"},
        {"0.30", {"qvPlayEffect 7 -1", "qvSetEffectLevel 7 60"}, "Shake level: 0.30"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value);
        const size_t before = ReadLines(trace_).size();
        peer_.SetShakeValue(step.value);
        LetItPoll();
        EXPECT_TRUE(WaitFor([&] { return program_.ControlText(kIdLabel7) == step.label7; }, 3s))
            << program_.ControlText(kIdLabel7);
        EXPECT_EQ(TraceSince(before), step.calls) << JoinLines(TraceSince(before));
    }
    CloseAndExpectExitCodeZero();
    ExpectCapeClosedAndReleased();
}

TEST_F(ShakeGainTest, ABadGainIsLoggedAnd100Used) {
    WithSettings("ShakeGain=150%\r\n");
    peer_.SetShakeValue("0.30");
    Start();
    ASSERT_TRUE(program_.MainWindow());
    EXPECT_FALSE(program_.WaitBox(300ms)) << "no box for the gain";
    EXPECT_TRUE(WaitFor([&] { return program_.ControlText(kIdLabel7) == "Shake level: 0.30"; }));
    EXPECT_EQ(program_.ControlText(kIdMemo1),
              "ShakeGain: 100 used, \"150%\" is not a whole number 10-400"
              "\r\nSDK ver: 100\r\n");
    const Lines trace = ReadLines(trace_);
    ASSERT_GE(trace.size(), 5u);
    EXPECT_EQ(trace[4], "qvSetEffectLevel 7 30");
    CloseAndExpectExitCodeZero();
}

// Chosen through the window menu with the simulator silent: each effect for about a second,
// in order, each stopped after its second, and the cape left still. Effect handles: 7 shake,
// 8 weapon 0, 9 weapon 1.
TEST_F(ShakeGainTest, TestTheCapeFromTheWindowMenuWithTheSimulatorSilent) {
    WriteText(dir_ / "guns0.qve", "guns");
    WriteText(dir_ / "guns1.qve", "cannon");
    WithSettings("Weapon0Eff=" + (dir_ / "guns0.qve").string() + "\r\nWeapon1Eff=" +
                 (dir_ / "guns1.qve").string() + "\r\nWeapon1Level=60\r\nShakeGain=200\r\n");
    SetEnv("VIRTUAL_CAPE_TRACE_TIME", "1");
    peer_.SetReply(std::nullopt);
    Start();
    HWND window = program_.MainWindow();
    ASSERT_TRUE(window);
    LetItPoll(1);
    // The first silence's stop, then nothing while silent.
    const auto lastCall = [&] {
        const Lines calls = CallsOf(TimedCalls(ReadLines(trace_)));
        return calls.empty() ? std::string() : calls.back();
    };
    ASSERT_TRUE(WaitFor([&] { return lastCall() == "qvStopEffect 7"; }));
    const size_t before = ReadLines(trace_).size();
    const int requests = peer_.Requests();

    ASSERT_TRUE(PostMessageW(window, WM_SYSCOMMAND, kIdCapeTestCommand, 0));
    ASSERT_TRUE(WaitFor([&] { return TraceSince(before).size() >= 3; }, 5s));
    // Chosen again during the test: nothing.
    ASSERT_TRUE(PostMessageW(window, WM_SYSCOMMAND, kIdCapeTestCommand, 0));
    const Lines expected = {
        "qvPlayEffect 7 -1", "qvSetEffectLevel 7 100",  // 50 at a gain of 200
        "qvStopEffect 7",    "qvPlayEffect 8 -1",      "qvSetEffectLevel 8 100", "qvStopEffect 8",
        "qvPlayEffect 9 -1", "qvSetEffectLevel 9 60",  "qvStopEffect 9",
    };
    ASSERT_TRUE(WaitFor([&] { return TraceSince(before).size() >= expected.size(); }, 10s));
    std::this_thread::sleep_for(1500ms);  // nothing more: the simulator is silent
    const std::vector<TimedCall> calls = TimedCalls(TraceSince(before));
    EXPECT_EQ(CallsOf(calls), expected) << JoinLines(CallsOf(calls));
    EXPECT_EQ(program_.ControlText(kIdMemo1),
              "SDK ver: 100\r\nTest: shake, weapon 0, weapon 1\r\n");
    EXPECT_GE(peer_.Requests() - requests, 3) << "the simulator is asked all the while";

    // Each effect's second: from its play to its stop, and from one play to the next.
    if (calls.size() == expected.size()) {
        const size_t plays[] = {0, 3, 6}, stops[] = {2, 5, 8};
        for (size_t i = 0; i < 3; ++i) {
            const double played = (calls[stops[i]].at - calls[plays[i]].at) / 1000.0;
            std::printf("effect %zu played %.1f ms", i, played);
            if (i > 0) {
                std::printf(", %.1f ms after the one before",
                            (calls[plays[i]].at - calls[plays[i - 1]].at) / 1000.0);
            }
            std::printf("\n");
            EXPECT_GE(played, 900.0) << "effect " << i << " stopped before its second";
            EXPECT_LT(played, 5000.0) << "effect " << i;
        }
    }
    CloseAndExpectExitCodeZero();
    const Lines all = CallsOf(TimedCalls(ReadLines(trace_)));
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(Lines(all.end() - 2, all.end()), (Lines{"qvClose", "Release 0"}));
}

// With the simulator answering and a gun firing: nothing of it is played during the test,
// and afterwards the cape plays what the simulator says.
TEST_F(ShakeGainTest, TestTheCapeWhileTheSimulatorAnswersThenItsShakeAndGun) {
    WriteText(dir_ / "guns0.qve", "guns");
    WithSettings("Weapon0Eff=" + (dir_ / "guns0.qve").string() + "\r\nShakeGain=200\r\n");
    peer_.SetShakeValue("0.30");
    Start();
    HWND window = program_.MainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitFor([&] { return program_.ControlText(kIdLabel7) == "Shake level: 0.30"; }));
    const size_t before = ReadLines(trace_).size();

    ASSERT_TRUE(PostMessageW(window, WM_SYSCOMMAND, kIdCapeTestCommand, 0));
    ASSERT_TRUE(WaitFor([&] { return TraceSince(before).size() >= 2; }, 5s));
    peer_.SetReply("A/54\\0.40/180\\1/182\\0");  // the trigger pressed during the test
    EXPECT_TRUE(WaitFor([&] { return program_.ControlText(kIdLabel7) == "Shake level: 0.40"; }));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, kIdLbWeapon0)));
    const Lines expected = {
        "qvPlayEffect 7 -1",
        "qvSetEffectLevel 7 100",
        "qvStopEffect 7",
        "qvPlayEffect 8 -1",
        "qvSetEffectLevel 8 100",
        "qvStopEffect 8",
        // brought back: the shake at 0.40 times 2, the gun held
        "qvPlayEffect 7 -1",
        "qvSetEffectLevel 7 80",
        "qvPlayEffect 8 -1",
        "qvSetEffectLevel 8 100",
    };
    ASSERT_TRUE(WaitFor([&] { return TraceSince(before).size() >= expected.size(); }, 10s));
    const Lines calls = TraceSince(before);
    EXPECT_EQ(Lines(calls.begin(), calls.begin() + static_cast<long>(expected.size())), expected)
        << JoinLines(calls);
    EXPECT_EQ(program_.ControlText(kIdMemo1), "SDK ver: 100\r\nTest: shake, weapon 0\r\n");
    CloseAndExpectExitCodeZero();
    ExpectCapeClosedAndReleased();
}

// Without a cape the item is greyed: the command does nothing.
TEST_F(ShakeGainTest, NoCapeNoTest) {
    ASSERT_EQ(RunAndWait(L"regsvr32 /s /u \"" + g_virtualCape + L"\""), 0u);
    Start();
    const std::optional<Box> box = program_.WaitBox();
    const DWORD registered = RunAndWait(L"regsvr32 /s \"" + g_virtualCape + L"\"");
    ASSERT_TRUE(box);
    program_.Press(*box, IDOK);
    ASSERT_EQ(registered, 0u);
    HWND window = program_.MainWindow();
    ASSERT_TRUE(window);
    const std::string log = program_.ControlText(kIdMemo1);
    ASSERT_TRUE(PostMessageW(window, WM_SYSCOMMAND, kIdCapeTestCommand, 0));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(program_.ControlText(kIdMemo1), log);
    EXPECT_FALSE(program_.WaitBox(200ms));
    CloseAndExpectExitCodeZero();
}

}  // namespace
}  // namespace tremblet::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: shake_gain_test PROGRAM VIRTUAL_CAPE_DLL\n");
        return 2;
    }
    tremblet::testing::g_program = tremblet::testing::WindowsPath(argv[1]);
    tremblet::testing::g_virtualCape = tremblet::testing::WindowsPath(argv[2]);
    return RUN_ALL_TESTS();
}

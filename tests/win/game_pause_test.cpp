// qvDevLink.exe against devlink-sim pausing the game (--pause): with StopWhenPaused=1 the cape
// stops once the clock stands, no call comes in the pause, and the cape plays again the moment
// the clock moves; without it the request and the calls are those of any other flight.
// devlink-sim, the virtual cape and this test stamp their events with one clock
// (tools/common/Microseconds.h), so the figures are measured across the three.
#include <winsock2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/win/ProgramFixture.h"
#include "tools/common/Microseconds.h"
#include "ui/ControlIds.h"

namespace tremblet::testing {
namespace {

std::wstring g_simulator;  // devlink-sim.exe

// The game paused from 4 s of devlink-sim's run for 3 s, the shake at 0.35 and weapon 0's
// trigger held throughout.
constexpr int kPauseAt = 4, kPauseFor = 3, kRunFor = 10;
constexpr const char* kProfile = "0,0.35,1,0\n";

// A port nobody listens on right now.
int FreePort() {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
    int size = sizeof local;
    getsockname(s, reinterpret_cast<sockaddr*>(&local), &size);
    closesocket(s);
    return ntohs(local.sin_port);
}

// What devlink-sim logged and the cape was called, with their times.
struct Observed {
    struct Event {
        int64_t at;
        std::string text;  // a request or reply; a cape call as traced ("qvStopEffect 7")
    };
    std::vector<Event> requests, replies, calls;
    int64_t pauseStart = 0, pauseEnd = 0;

    std::vector<std::string> CallsBetween(int64_t from, int64_t to) const {
        std::vector<std::string> between;
        for (const Event& call : calls) {
            if (call.at >= from && call.at < to) {
                between.push_back(call.text);
            }
        }
        return between;
    }
    std::optional<Event> FirstCallFrom(int64_t from) const {
        for (const Event& call : calls) {
            if (call.at >= from) {
                return call;
            }
        }
        return std::nullopt;
    }
};

std::string ClockOf(const std::string& reply) {
    const size_t at = reply.find("/20\\");
    if (at == std::string::npos) {
        return {};
    }
    const size_t from = at + 4, end = reply.find('/', from);
    return reply.substr(from, end == std::string::npos ? end : end - from);
}

// The window's lines at one moment.
struct Seen {
    std::string status, level;
    bool weapon0Shown = false;
};

class GamePauseTest : public ProgramFixture {
protected:
    // Runs the program with the given further settings against devlink-sim's paused game;
    // `inPause` and `after` are the window as seen in the pause's middle and 2 s after it;
    // simulatorOptions go to devlink-sim too.
    Observed Observe(const std::string& settings, Seen& inPause, Seen& after,
                     const std::wstring& simulatorOptions = L"") {
        const int port = FreePort();
        PrepareFolder("pause", port);
        WriteText(dir_ / "guns.qve", "guns");
        extraSettings_ = "Weapon0Eff=" + (dir_ / "guns.qve").string() + "\r\n" + settings;
        WriteSettings(dir_ / "conf.ini");
        WriteText(dir_ / "profile.csv", kProfile);
        SetEnv("VIRTUAL_CAPE_TRACE_TIME", "1");
        const fs::path log = dir_ / "sim.log";
        ProgramDriver simulator;
        simulator.Start(g_simulator, L"--port " + std::to_wstring(port) + L" --quiet --duration " +
                                         std::to_wstring(kRunFor + 2) + L" --pause " +
                                         std::to_wstring(kPauseAt) + L":" +
                                         std::to_wstring(kPauseFor) + L" --profile \"" +
                                         (dir_ / "profile.csv").wstring() + L"\" --log \"" +
                                         log.wstring() + L"\"" + simulatorOptions);
        const int64_t simulatorStart = Microseconds();
        std::this_thread::sleep_for(500ms);  // listening
        Start();
        const HWND window = program_.MainWindow();
        const auto look = [&] {
            return Seen{program_.ControlText(kIdLabel10), program_.ControlText(kIdLabel7),
                        IsWindowVisible(GetDlgItem(window, kIdLbWeapon0)) != FALSE};
        };
        const auto sleepUntil = [&](double seconds) {
            const int64_t left =
                simulatorStart + static_cast<int64_t>(seconds * 1e6) - Microseconds();
            std::this_thread::sleep_for(std::chrono::microseconds(std::max<int64_t>(left, 0)));
        };
        sleepUntil(kPauseAt + kPauseFor / 2.0);
        inPause = look();
        sleepUntil(kPauseAt + kPauseFor + 2);
        after = look();
        log_ = program_.ControlText(kIdMemo1);
        SetEnv("VIRTUAL_CAPE_TRACE_TIME", nullptr);
        CloseAndExpectExitCodeZero();
        simulator.WaitExit(10s);

        Observed run;
        for (const std::string& line : ReadLines(log)) {
            std::istringstream fields(line);
            int64_t at = 0;
            std::string kind, second, datagram;
            fields >> at >> kind >> second >> datagram;
            if (kind == "in") {
                run.requests.push_back({at, datagram});
            } else if (kind == "out") {
                run.replies.push_back({at, datagram});
            } else if (kind == "pause") {
                (second == "1" ? run.pauseStart : run.pauseEnd) = at;
            }
        }
        for (const std::string& line : ReadLines(trace_)) {
            std::istringstream fields(line);
            int64_t at = 0;
            std::string call, rest;
            if (!(fields >> at >> call) ||
                (call != "qvPlayEffect" && call != "qvStopEffect" && call != "qvSetEffectLevel")) {
                continue;
            }
            std::getline(fields, rest);
            run.calls.push_back({at, call + rest});
        }
        EXPECT_GT(run.requests.size(), 50u);
        EXPECT_GT(run.pauseStart, 0) << "devlink-sim logged no pause";
        EXPECT_GT(run.pauseEnd, run.pauseStart);
        return run;
    }
    std::string log_;  // the window's log box at the end
};

TEST_F(GamePauseTest, TheCapeStopsInThePauseAndPlaysAgainWhenTheClockMoves) {
    Seen inPause, after;
    const Observed run = Observe("StopWhenPaused=1\r\n", inPause, after);
    for (const Observed::Event& request : run.requests) {
        ASSERT_EQ(request.text, "R/54/180/182/20");
    }
    // Before the pause, the shake and the gun play.
    const std::vector<std::string> before = run.CallsBetween(0, run.pauseStart);
    EXPECT_NE(std::find(before.begin(), before.end(), "qvSetEffectLevel 7 35"), before.end());
    EXPECT_NE(std::find(before.begin(), before.end(), "qvPlayEffect 8 -1"), before.end());
    // In the pause, the two stops and nothing else.
    EXPECT_EQ(run.CallsBetween(run.pauseStart, run.pauseEnd),
              (std::vector<std::string>{"qvStopEffect 7", "qvStopEffect 8"}));
    EXPECT_EQ(inPause.status, "Paused");
    EXPECT_EQ(inPause.level, "Shake level: --.--");
    EXPECT_FALSE(inPause.weapon0Shown);
    // The first answer whose clock moved brings both back.
    std::string frozen;
    std::optional<Observed::Event> moved;
    for (const Observed::Event& reply : run.replies) {
        if (reply.at < run.pauseEnd) {
            frozen = ClockOf(reply.text);
        } else if (ClockOf(reply.text) != frozen) {
            moved = reply;
            break;
        }
    }
    ASSERT_TRUE(moved) << "no answer with the clock moving after the pause";
    const std::vector<std::string> back = run.CallsBetween(run.pauseEnd, moved->at + 1'000'000);
    ASSERT_GE(back.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(back.begin(), back.begin() + 4),
              (std::vector<std::string>{"qvPlayEffect 7 -1", "qvSetEffectLevel 7 35",
                                        "qvPlayEffect 8 -1", "qvSetEffectLevel 8 100"}));
    EXPECT_EQ(after.status, "Reading...");
    EXPECT_EQ(after.level, "Shake level: 0.35");
    EXPECT_TRUE(after.weapon0Shown);

    // The figures. No stop can come before 300 ms from the last answer that showed the clock
    // moving, which left at most 100 ms before the pause.
    const std::optional<Observed::Event> stop = run.FirstCallFrom(run.pauseStart);
    const std::optional<Observed::Event> play = run.FirstCallFrom(moved->at);
    ASSERT_TRUE(stop && play);
    const double stopMs = (stop->at - run.pauseStart) / 1000.0;
    const double playMs = (play->at - moved->at) / 1000.0;
    EXPECT_GE(stopMs, 200);
    std::printf(
        "from the pause to the cape's stop: %.1f ms; from the first answer with the "
        "clock moving to the cape playing: %.2f ms (the pause's end to that answer: "
        "%.1f ms)\n",
        stopMs, playMs, (moved->at - run.pauseEnd) / 1000.0);
}

// At the fastest poll a game that moves in ticks of 1/30 s shows a new time of day on one
// answer in three: the clock is judged by time, so the pause is still told.
TEST_F(GamePauseTest, AtThe10MsPollAClockInTicksOfAThirtiethStillStopsAndReplays) {
    Seen inPause, after;
    const Observed run =
        Observe("StopWhenPaused=1\r\nPollInterval=10\r\n", inPause, after, L" --game-tick 33.333");
    // The clock's text stands over several answers in a row while the game runs.
    size_t same = 0, compared = 0;
    for (size_t i = 1; i < run.replies.size() && run.replies[i].at < run.pauseStart; ++i) {
        ++compared;
        same += ClockOf(run.replies[i].text) == ClockOf(run.replies[i - 1].text);
    }
    ASSERT_GT(compared, 100u);
    EXPECT_GT(same * 2, compared) << "most answers repeat the clock: the 1/30 s ticks";
    EXPECT_EQ(run.CallsBetween(run.pauseStart, run.pauseEnd),
              (std::vector<std::string>{"qvStopEffect 7", "qvStopEffect 8"}));
    EXPECT_EQ(inPause.status, "Paused");
    EXPECT_EQ(after.status, "Reading...");
    EXPECT_EQ(after.level, "Shake level: 0.35");
    const std::optional<Observed::Event> stop = run.FirstCallFrom(run.pauseStart);
    const std::optional<Observed::Event> play = run.FirstCallFrom(run.pauseEnd);
    ASSERT_TRUE(stop && play);
    EXPECT_EQ(play->text, "qvPlayEffect 7 -1");
    const double stopMs = (stop->at - run.pauseStart) / 1000.0;
    const double playMs = (play->at - run.pauseEnd) / 1000.0;
    EXPECT_LE(stopMs, 500);
    EXPECT_LE(playMs, 200);
    EXPECT_EQ(log_.find("no pause can be told"), std::string::npos) << log_;
    std::printf(
        "PollInterval=10, ticks of 1/30 s: from the pause to the cape's stop %.1f ms; "
        "from the pause's end to the cape playing %.1f ms\n",
        stopMs, playMs);
}

// Without the setting, or with one that is not 1 or 0, the program asks and plays as ever:
// the game's pause goes unnoticed.
class WithoutTheSettingTest : public GamePauseTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(WithoutTheSettingTest, TheRequestAndTheCallsAreAsEver) {
    Seen inPause, after;
    const Observed run = Observe(GetParam(), inPause, after);
    for (const Observed::Event& request : run.requests) {
        ASSERT_EQ(request.text, "R/54/180/182");
    }
    for (const Observed::Event& reply : run.replies) {
        ASSERT_EQ(ClockOf(reply.text), "") << "key 20 was not asked for";
    }
    const std::vector<std::string> calls = run.CallsBetween(0, INT64_MAX);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"qvSetEffectLevel 7 35", "qvPlayEffect 8 -1",
                                        "qvSetEffectLevel 8 100"}));
    EXPECT_EQ(run.CallsBetween(run.pauseStart - 1'000'000, run.pauseEnd + 1'000'000),
              std::vector<std::string>{});
    EXPECT_EQ(inPause.status, "Reading...");
    EXPECT_EQ(inPause.level, "Shake level: 0.35");
    EXPECT_TRUE(inPause.weapon0Shown);
    if (std::string(GetParam()).find("yes") != std::string::npos) {
        EXPECT_NE(log_.find("StopWhenPaused \"yes\" is not 1 or 0: 0 is used"), std::string::npos)
            << log_;
    } else {
        EXPECT_EQ(log_.find("StopWhenPaused"), std::string::npos) << log_;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, WithoutTheSettingTest,
                         ::testing::Values("", "StopWhenPaused=\r\n", "StopWhenPaused=yes\r\n"));

}  // namespace
}  // namespace tremblet::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: game_pause_test QVDEVLINK.EXE DEVLINK-SIM.EXE\n");
        return 2;
    }
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    tremblet::testing::g_program = tremblet::testing::WindowsPath(argv[1]);
    tremblet::testing::g_simulator = tremblet::testing::WindowsPath(argv[2]);
    return RUN_ALL_TESTS();
}

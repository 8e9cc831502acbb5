// qvDevLink.exe against devlink-sim when the simulator's answers come late: one late answer,
// answers late at random, answers always late, answers in bursts. Each answer of
// devlink-sim's --bench mode asks for a level other than the 69 before it, so a cape call is
// matched to the answer that asked for its level. devlink-sim, the virtual cape and this
// test all stamp their events with one clock (tools/common/Microseconds.h).
#include <winsock2.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/win/ProgramFixture.h"
#include "tests/win/SimulatorPeer.h"
#include "tools/common/Microseconds.h"

namespace tremblet::testing {
namespace {

std::wstring g_simulator;  // devlink-sim.exe

// The program's stop for silence comes this long after the request left unanswered.
constexpr double kSilenceAfterMs = 120;

double Median(std::vector<double> values) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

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

// Round trips of pings to an answering peer in this process, in ms: the loopback floor.
std::vector<double> PingRoundTrips(int port, int count) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(static_cast<u_short>(port));
    std::vector<double> trips;
    char buffer[256];
    for (int n = 0; n < count; ++n) {
        const int64_t sent = Microseconds();
        sendto(s, "R/180/182", 9, 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval wait{0, 100000};
        if (select(0, &readable, nullptr, nullptr, &wait) == 1 &&
            recv(s, buffer, sizeof buffer, 0) > 0) {
            trips.push_back((Microseconds() - sent) / 1000.0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    closesocket(s);
    return trips;
}

// What one run shows: the program's requests, devlink-sim's answers, the cape's calls.
struct Observed {
    struct Answer {
        int64_t at;
        int level;
    };
    struct Call {
        int64_t at;
        int level;  // -1: qvStopEffect
    };
    std::vector<int64_t> requests;
    std::vector<Answer> answers;
    std::vector<Call> calls;
    int64_t start = 0;  // the first request: times "from N seconds" count from here
    double floorMs = 0;

    // For each level set on the cape from `fromSeconds` on, ms since the answer that asked
    // for it went out, and that answer's index.
    // Ages on the cape of the answers that went out more than lateMs after the request they
    // answer, from `fromSeconds` on.
    std::vector<double> AgesOfLateAnswers(double fromSeconds, double lateMs) const {
        std::vector<double> ages;
        for (const auto& [age, index] : Played(fromSeconds)) {
            const int64_t out = answers[index].at;
            const auto request = std::upper_bound(requests.begin(), requests.end(), out);
            if (request != requests.begin() && (out - *std::prev(request)) / 1000.0 > lateMs) {
                ages.push_back(age);
            }
        }
        return ages;
    }
    std::vector<std::pair<double, size_t>> Played(double fromSeconds) const {
        std::vector<std::pair<double, size_t>> played;
        for (const Call& call : calls) {
            if (call.level < 0 || call.at < start + fromSeconds * 1e6) {
                continue;
            }
            for (size_t i = answers.size(); i-- > 0;) {
                if (answers[i].at <= call.at && answers[i].level == call.level) {
                    played.emplace_back((call.at - answers[i].at) / 1000.0, i);
                    break;
                }
            }
        }
        return played;
    }
    double MedianAgeMs(double fromSeconds) const {
        std::vector<double> ages;
        for (const auto& [age, index] : Played(fromSeconds)) {
            ages.push_back(age);
        }
        return Median(ages);
    }
    int StopsFrom(double seconds) const {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) {
            return c.level < 0 && c.at >= start + seconds * 1e6;
        }));
    }
    // The first request after the last answer.
    std::optional<int64_t> FirstUnanswered() const {
        if (answers.empty()) {
            return std::nullopt;
        }
        const auto unanswered =
            std::upper_bound(requests.begin(), requests.end(), answers.back().at);
        if (unanswered == requests.end()) {
            return std::nullopt;
        }
        return *unanswered;
    }
    // From the first request after the last answer to the first stop after it, in ms.
    std::optional<double> SilenceCalledAfterMs() const {
        const std::optional<int64_t> unanswered = FirstUnanswered();
        if (!unanswered) {
            return std::nullopt;
        }
        for (const Call& call : calls) {
            if (call.level < 0 && call.at >= *unanswered) {
                return (call.at - *unanswered) / 1000.0;
            }
        }
        return std::nullopt;
    }
    std::vector<double> GapsMs(double fromSeconds) const {
        std::vector<double> gaps;
        for (size_t i = 1; i < requests.size(); ++i) {
            if (requests[i - 1] >= start + fromSeconds * 1e6) {
                gaps.push_back((requests[i] - requests[i - 1]) / 1000.0);
            }
        }
        return gaps;
    }
};

class FreshnessTest : public ProgramFixture {
protected:
    // Runs the program for the given time against devlink-sim with the given options, and
    // a flight profile (CSV lines) if one is given. `meanwhile` runs beside the run, from the
    // program's start, with the program's driver.
    Observed Observe(const std::wstring& simulatorOptions, int seconds,
                     const std::string& profile = {},
                     const std::function<void(ProgramDriver&)>& meanwhile = {}) {
        const int port = FreePort();
        PrepareFolder("fresh", port);
        SetEnv("VIRTUAL_CAPE_TRACE_TIME", "1");
        const fs::path log = dir_ / "sim.log";
        std::wstring options = simulatorOptions;
        if (!profile.empty()) {
            WriteText(dir_ / "profile.csv", profile);
            options += L" --profile \"" + (dir_ / "profile.csv").wstring() + L"\"";
        }
        ProgramDriver simulator;
        simulator.Start(g_simulator, L"--port " + std::to_wstring(port) +
                                         L" --bench --quiet --duration " +
                                         std::to_wstring(seconds + 2) + L" --log \"" +
                                         log.wstring() + L"\" " + options);
        std::this_thread::sleep_for(500ms);  // listening

        Observed run;
        run.start = Microseconds();
        Start();
        std::thread beside;
        if (meanwhile) {
            beside = std::thread([&] { meanwhile(program_); });
        }
        SimulatorPeer echo;
        echo.SetReply("A/180\\0/182\\0");
        std::vector<double> trips = PingRoundTrips(echo.Port(), seconds * 1000 / 25);
        if (beside.joinable()) {
            beside.join();
        }
        run.floorMs = Median(trips);
        SetEnv("VIRTUAL_CAPE_TRACE_TIME", nullptr);
        CloseAndExpectExitCodeZero();
        simulator.WaitExit(10s);

        for (const std::string& line : ReadLines(log)) {
            std::istringstream fields(line);
            int64_t at = 0;
            std::string kind, peerPort, datagram;
            fields >> at >> kind >> peerPort >> datagram;
            if (kind == "in" && datagram == "R/54/180/182") {
                run.requests.push_back(at);
            } else if (kind == "out") {
                const size_t marker = datagram.find("/54\\");
                if (marker != std::string::npos) {
                    const double value = std::stod(datagram.substr(marker + 4));
                    run.answers.push_back({at, static_cast<int>(std::lround(value * 100))});
                }
            }
        }
        for (const std::string& line : ReadLines(trace_)) {
            std::istringstream fields(line);
            int64_t at = 0;
            std::string call;
            int effect = 0, level = 0;
            fields >> at >> call >> effect;
            if (call == "qvSetEffectLevel" && fields >> level) {
                run.calls.push_back({at, level});
            } else if (call == "qvStopEffect") {
                run.calls.push_back({at, -1});
            }
        }
        // A start slowed down by a busy machine must not eat into the settling time.
        if (!run.requests.empty()) {
            run.start = run.requests.front();
        }
        EXPECT_GT(run.requests.size(), 20u);
        EXPECT_GT(run.answers.size(), 20u);
        return run;
    }
};

// One answer in 10 is 15 ms late, as from a simulator whose frame hitches: a late answer is
// no silence, so the cape never stops, and each late answer is played the moment it arrives.
TEST_F(FreshnessTest, ALateAnswerIsPlayedTheMomentItComes) {
    const Observed run = Observe(L"--late-every 10:15", 12);
    EXPECT_EQ(run.StopsFrom(0), 0);
    const std::vector<double> lateAges = run.AgesOfLateAnswers(1, 10);
    EXPECT_GE(lateAges.size(), 5u);
    EXPECT_LE(Median(lateAges), 2) << "loopback floor " << run.floorMs << " ms";
}

// Simulators with the timing of real frame loops: answers late at random (60 Hz, 30 Hz) or
// always late (12 ms, 30 ms). None of them is ever taken for silence, polling keeps its
// 20 Hz, and each value reaches the cape as it arrives.
class LateSimulatorTest : public FreshnessTest,
                          public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(LateSimulatorTest, PolledAtFullRateAndPlayedOnArrival) {
    const Observed run = Observe(GetParam(), 12);
    const double settled = 2;
    EXPECT_EQ(run.StopsFrom(settled), 0);
    const std::vector<double> gaps = run.GapsMs(settled);
    ASSERT_FALSE(gaps.empty());
    EXPECT_LE(Median(gaps), 52);
    EXPECT_LE(*std::max_element(gaps.begin(), gaps.end()), 200);
    EXPECT_LE(run.MedianAgeMs(settled), 2) << "loopback floor " << run.floorMs << " ms";
}

// While the user drags the window, the system's move loop runs instead of the program's:
// answers are still played as they come, and when the simulator falls silent the stop comes
// 120 ms after the first unanswered request (the loop's timer may add a tick), never before.
TEST_F(FreshnessTest, InTheMoveLoopAnswersPlayAndSilenceComesOnTime) {
    // devlink-sim's flight time starts half a second before the program: silent from about
    // 5.5 s of the run on.
    const std::string profile = "0,0.50\n6,silent\n60,silent\n";
    bool heldFromStart = false, heldToEnd = false;
    const Observed run = Observe(L"", 10, profile, [&](ProgramDriver& program) {
        HWND main = program.MainWindow();
        const DWORD thread = GetWindowThreadProcessId(main, nullptr);
        const auto inMoveLoop = [thread] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            return GetGUIThreadInfo(thread, &info) && (info.flags & GUI_INMOVESIZE) != 0;
        };
        std::this_thread::sleep_for(2s);
        PostMessageW(main, WM_SYSCOMMAND, SC_MOVE, 0);
        heldFromStart = WaitFor(inMoveLoop, 2s);
        std::this_thread::sleep_for(6s);
        heldToEnd = inMoveLoop();
        PostMessageW(main, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    ASSERT_TRUE(heldFromStart) << "the window never entered the move loop";
    EXPECT_TRUE(heldToEnd) << "the move loop ended early";
    const auto played = run.Played(3);
    EXPECT_GT(played.size(), 20u);
    EXPECT_LE(run.MedianAgeMs(3), 5) << "loopback floor " << run.floorMs << " ms";
    const std::optional<double> silence = run.SilenceCalledAfterMs();
    ASSERT_TRUE(silence.has_value()) << "no stop after the simulator fell silent";
    EXPECT_GE(*silence, kSilenceAfterMs - 1);
    EXPECT_LE(*silence, kSilenceAfterMs + 22);
}

INSTANTIATE_TEST_SUITE_P(FrameLoops, LateSimulatorTest,
                         ::testing::Values(L"--jitter 16", L"--jitter 33", L"--slow 12",
                                           L"--slow 30"));

// A frame loop at 12 frames a second answers 0-83 ms after each request: after the first late
// answer the cape never stops, and the simulator is asked once a frame, as often as one
// request at a time allows.
TEST_F(FreshnessTest, AFrameLoopAt12FpsNeverStopsTheCape) {
    const Observed run = Observe(L"--frame-fps 12", 12);
    const double settled = 2;
    EXPECT_EQ(run.StopsFrom(settled), 0);
    const std::vector<double> gaps = run.GapsMs(settled);
    ASSERT_FALSE(gaps.empty());
    EXPECT_LE(Median(gaps), 90);
    EXPECT_LE(*std::max_element(gaps.begin(), gaps.end()), 200);
    EXPECT_LE(run.MedianAgeMs(settled), 2) << "loopback floor " << run.floorMs << " ms";
}

// When the simulator stops answering, the cape stops 120 ms after the first unanswered
// request, however late the answers before it came: prompt answers (each twice), answers
// always 30 ms late, and a 15 ms hitch every 10th answer. There is no stop before it.
TEST_F(FreshnessTest, SilenceIsCalledWithinItsBound) {
    // devlink-sim's flight time starts half a second before the program: silent from about
    // 5.5 s of the run on.
    const std::string profile = "0,0.50\n6,silent\n60,silent\n";
    for (const wchar_t* options : {L"--twice 0", L"--slow 30", L"--late-every 10:15"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(options)));
        const Observed run = Observe(options, 8, profile);
        ASSERT_TRUE(run.FirstUnanswered().has_value());
        const std::optional<double> silence = run.SilenceCalledAfterMs();
        ASSERT_TRUE(silence.has_value()) << "no stop after the simulator fell silent";
        EXPECT_GE(*silence, kSilenceAfterMs - 1);
        EXPECT_LE(*silence, kSilenceAfterMs + 15);
        EXPECT_EQ(run.StopsFrom(0), 1) << "a stop while the simulator answered";
    }
}

// Each request answered twice, 1 ms apart, the second answer with the next value: the newer
// of each pair is played, no answer plays after a newer one, and a second answer to one
// request is not taken for a late one.
TEST_F(FreshnessTest, OfTwoQueuedAnswersTheNewerIsPlayed) {
    const Observed run = Observe(L"--twice 1", 12);
    const auto played = run.Played(2);
    ASSERT_FALSE(played.empty());
    for (size_t i = 1; i < played.size(); ++i) {
        EXPECT_GT(played[i].second, played[i - 1].second) << "an older answer played later";
    }
    int bursts = 0;
    for (size_t i = 1; i < run.answers.size(); ++i) {
        const int64_t older = run.answers[i - 1].at, newer = run.answers[i].at;
        const bool queuedTogether =
            newer - older < 15000 &&
            std::none_of(run.requests.begin(), run.requests.end(),
                         [&](int64_t at) { return at > older && at < newer; });
        if (!queuedTogether || older < run.start + 2e6) {
            continue;
        }
        ++bursts;
        const auto isPlayed = [&](size_t index) {
            return std::any_of(played.begin(), played.end(),
                               [&](const auto& p) { return p.second == index; });
        };
        EXPECT_TRUE(isPlayed(i)) << "the newer answer of a burst was not played";
    }
    EXPECT_GT(bursts, 3);
}

}  // namespace
}  // namespace tremblet::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: freshness_test QVDEVLINK.EXE DEVLINK-SIM.EXE\n");
        return 2;
    }
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    tremblet::testing::g_program = tremblet::testing::WindowsPath(argv[1]);
    tremblet::testing::g_simulator = tremblet::testing::WindowsPath(argv[2]);
    return RUN_ALL_TESTS();
}

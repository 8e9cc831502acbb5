// qvDevLink.exe against devlink-sim when the simulator's answers come late: one late answer,
// answers late at random, answers always late, answers in bursts. Each answer of
// devlink-sim's --bench mode asks for a level other than the 69 before it, so a cape call is
// matched to the answer that asked for its level. devlink-sim, the virtual cape and this
// test all stamp their events with one clock (tools/common/Microseconds.h).
#include <winsock2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/win/ProgramFixture.h"
#include "tests/win/SimulatorPeer.h"
#include "tools/common/Microseconds.h"
#include "ui/ControlIds.h"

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
    std::optional<int64_t> floodStart, floodEnd;  // devlink-sim's stream, if one ran
    long floodSent = 0;
    double closeMs = 0;  // from the close of the main window to the end of the program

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

// Inside a modal loop as outside it: from 3 s on, the values reach the cape as they come, and
// the silence is called on time once the simulator falls silent.
void ExpectPlayedAndSilentOnTime(const Observed& run) {
    const auto played = run.Played(3);
    EXPECT_GT(played.size(), 20u);
    EXPECT_LE(run.MedianAgeMs(3), 5) << "loopback floor " << run.floorMs << " ms";
    const std::optional<double> silence = run.SilenceCalledAfterMs();
    ASSERT_TRUE(silence.has_value()) << "no stop after the simulator fell silent";
    EXPECT_GE(*silence, kSilenceAfterMs - 1);
    EXPECT_LE(*silence, kSilenceAfterMs + 22);
}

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
                                         L" --start-now --bench --quiet --duration " +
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
        const int64_t closing = Microseconds();
        CloseAndExpectExitCodeZero();
        run.closeMs = (Microseconds() - closing) / 1000.0;
        simulator.WaitExit(10s);

        for (const std::string& line : ReadLines(log)) {
            std::istringstream fields(line);
            int64_t at = 0;
            std::string kind, peerPort, datagram;
            fields >> at >> kind >> peerPort >> datagram;
            if (kind == "in" && datagram == "R/54/180/182") {
                run.requests.push_back(at);
            } else if (kind == "flood-start") {
                run.floodStart = at;
            } else if (kind == "flood-end") {
                run.floodEnd = at;
                run.floodSent = std::stol(datagram);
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
            return (GuiThreadInfo(thread).flags & GUI_INMOVESIZE) != 0;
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
    ExpectPlayedAndSilentOnTime(run);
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

// With PollInterval=10 the simulator is asked about a hundred times a second while it answers
// at once, and never twice without an answer between: against a 60 fps frame loop that is at
// most one request a frame.
TEST_F(FreshnessTest, ATenMsPollAsksAsOftenAsOneRequestAtATimeAllows) {
    extraSettings_ = "PollInterval=10\r\n";
    const double settled = 1;
    const auto requestsBetweenAnswers = [](const Observed& run) {
        int most = 0, since = 0;
        size_t next = 0;
        for (const int64_t request : run.requests) {
            for (; next < run.answers.size() && run.answers[next].at < request; ++next) {
                since = 0;
            }
            most = std::max(most, ++since);
        }
        return most;
    };
    const Observed prompt = Observe(L"", 6);
    const std::vector<double> gaps = prompt.GapsMs(settled);
    ASSERT_FALSE(gaps.empty());
    EXPECT_LE(Median(gaps), 15) << "a 50 ms poll has gaps of 50";
    EXPECT_GE(gaps.size(), 200u) << "about 100 requests a second for 5 s, 20 at a 50 ms poll";
    EXPECT_EQ(requestsBetweenAnswers(prompt), 1);

    const Observed frames = Observe(L"--frame-fps 60", 6);
    EXPECT_EQ(requestsBetweenAnswers(frames), 1);
    const std::vector<double> frameGaps = frames.GapsMs(settled);
    ASSERT_FALSE(frameGaps.empty());
    EXPECT_LE(Median(frameGaps), 20) << "a request in nearly every frame";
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

// A stream from the simulator's own address and port, 1000 datagrams a second, which the
// connected socket takes in as it does answers. Taken in bites of 128 datagrams and 64
// messages, it holds up nothing: the program polls at its pace, plays the answers among the
// stream, and ends promptly when its window is closed while the stream runs. (How soon an
// answer is played depends on how many of the stream's datagrams lie before it.)
TEST_F(FreshnessTest, AStreamFromTheSimulatorsOwnPortHoldsUpNeitherPollingNorTheClose) {
    const Observed run = Observe(L"--flood 1000 --flood-own", 8);
    ASSERT_TRUE(run.floodStart.has_value()) << "no stream";
    EXPECT_FALSE(run.floodEnd && *run.floodEnd < run.requests.back())
        << "the stream ended before the program was closed";
    const double settled = (*run.floodStart - run.start) / 1e6 + 1;
    const std::vector<double> gaps = run.GapsMs(settled);
    ASSERT_GT(gaps.size(), 50u) << "too few requests during the stream";
    EXPECT_LE(Median(gaps), 60);
    EXPECT_LE(*std::max_element(gaps.begin(), gaps.end()), 300);
    EXPECT_GT(run.Played(settled).size(), 50u) << "answers were not played during the stream";
    EXPECT_LE(run.closeMs, 2000);
    std::printf(
        "stream: %ld datagrams; %zu requests (median spacing %.1f ms), %zu values played"
        " (median age %.1f ms), %d stops during it; closed in %.0f ms\n",
        run.floodSent, gaps.size(), Median(gaps), run.Played(settled).size(),
        run.MedianAgeMs(settled), run.StopsFrom(settled), run.closeMs);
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

// ---------------------------------------------------------------------------------------
// Modal loops that tell the main window nothing: the log box's own context menu, and its
// scroll bar held down.

struct LogBoxLoop {
    const char* name;
    void (*start)(HWND memo);
    bool (*running)(DWORD thread, HWND memo);
    UINT endMessage;  // posted to the log box until the loop is over
    WPARAM endWParam;
};

void PrintTo(const LogBoxLoop& loop, std::ostream* out) {
    *out << loop.name;
}

const LogBoxLoop kLogBoxLoops[] = {
    {"ContextMenu",
     [](HWND memo) {
         RECT box;
         GetWindowRect(memo, &box);
         PostMessageW(memo, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(memo),
                      MAKELPARAM((box.left + box.right) / 2, (box.top + box.bottom) / 2));
     },
     [](DWORD thread, HWND) {
         return (GuiThreadInfo(thread).flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE)) != 0;
     },
     WM_KEYDOWN, VK_ESCAPE},
    // Pressed on the scroll bar's track, below its thumb, as a mouse press there sends it.
    {"ScrollBar",
     [](HWND memo) {
         RECT box;
         GetWindowRect(memo, &box);
         const int x = box.right - GetSystemMetrics(SM_CXVSCROLL) / 2 - 2;
         const int y =
             box.bottom - GetSystemMetrics(SM_CYHSCROLL) - GetSystemMetrics(SM_CYVSCROLL) - 4;
         PostMessageW(memo, WM_SYSCOMMAND, SC_VSCROLL | HTVSCROLL, MAKELPARAM(x, y));
     },
     [](DWORD thread, HWND memo) { return GuiThreadInfo(thread).hwndCapture == memo; },
     WM_LBUTTONUP, 0},
};

class LogBoxLoopTest : public FreshnessTest, public ::testing::WithParamInterface<LogBoxLoop> {};

// The loop is held for six seconds while the simulator answers and then falls silent: the
// values reach the cape as they come, and the silence is called on time, as outside it.
TEST_P(LogBoxLoopTest, AnswersPlayAndSilenceComesOnTime) {
    const LogBoxLoop& loop = GetParam();
    // devlink-sim's flight time starts half a second before the program: silent from about
    // 5.5 s of the run on.
    const std::string profile = "0,0.50\n6,silent\n60,silent\n";
    bool heldFromStart = false, heldToEnd = false;
    const Observed run = Observe(L"", 10, profile, [&](ProgramDriver& program) {
        HWND main = program.MainWindow();
        HWND memo = GetDlgItem(main, kIdMemo1);
        const DWORD thread = GetWindowThreadProcessId(main, nullptr);
        std::this_thread::sleep_for(2s);
        loop.start(memo);
        heldFromStart = WaitFor([&] { return loop.running(thread, memo); }, 2s);
        std::this_thread::sleep_for(6s);
        heldToEnd = loop.running(thread, memo);
        for (int tries = 0; tries < 10 && loop.running(thread, memo); ++tries) {
            PostMessageW(memo, loop.endMessage, loop.endWParam, 0);
            WaitFor([&] { return !loop.running(thread, memo); }, 300ms);
        }
    });
    ASSERT_TRUE(heldFromStart) << "the loop never started";
    EXPECT_TRUE(heldToEnd) << "the loop ended early";
    ExpectPlayedAndSilentOnTime(run);
    std::printf("%s: %zu values played, median age %.2f ms, silence after %.1f ms\n", loop.name,
                run.Played(3).size(), run.MedianAgeMs(3), run.SilenceCalledAfterMs().value_or(-1));
}

INSTANTIATE_TEST_SUITE_P(HeldOpen, LogBoxLoopTest, ::testing::ValuesIn(kLogBoxLoops),
                         [](const ::testing::TestParamInfo<LogBoxLoop>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------
// A cape whose calls handle window messages.

// The cape's play and level calls handle window messages for 20 ms, as a slow SDK's may, and
// devlink-sim answers every request at once, each time with a new level. A tick that comes
// during a cape call runs after it: its request's wait must start when the request goes out,
// not when the tick came, or the wait is over before the answer can come and the shake
// stops. Every request is answered at once, so any stop is a false one.
TEST_F(FreshnessTest, ACapeCallThatHandlesMessagesCostsNoFalseStop) {
    const int port = FreePort();
    PrepareFolder("slowcape", port);
    SetEnv("VIRTUAL_CAPE_TRACE_TIME", "1");
    SetEnv("VIRTUAL_CAPE_PUMP_MS", "20");
    const fs::path log = dir_ / "sim.log";
    ProgramDriver simulator;
    simulator.Start(g_simulator, L"--port " + std::to_wstring(port) +
                                     L" --start-now --bench --quiet --duration 12 --log \"" +
                                     log.wstring() + L"\"");
    std::this_thread::sleep_for(500ms);  // listening
    Start();
    ASSERT_TRUE(program_.MainWindow());
    int noLevelSeen = 0;
    const auto end = std::chrono::steady_clock::now() + 8s;
    while (std::chrono::steady_clock::now() < end) {
        noLevelSeen += program_.ControlText(kIdLabel7) == "Shake level: --.--";
        std::this_thread::sleep_for(20ms);
    }
    SetEnv("VIRTUAL_CAPE_TRACE_TIME", nullptr);
    SetEnv("VIRTUAL_CAPE_PUMP_MS", nullptr);
    CloseAndExpectExitCodeZero();
    simulator.Terminate();

    std::vector<int64_t> requests;
    for (const std::string& line : ReadLines(log)) {
        std::istringstream fields(line);
        int64_t at = 0;
        std::string kind, peerPort, datagram;
        fields >> at >> kind >> peerPort >> datagram;
        if (kind == "in" && datagram == "R/54/180/182") {
            requests.push_back(at);
        }
    }
    ASSERT_GT(requests.size(), 60u);
    int stops = 0;
    std::string seen;  // each stop, for a failure's message
    for (const std::string& line : ReadLines(trace_)) {
        std::istringstream fields(line);
        int64_t at = 0;
        std::string call;
        fields >> at >> call;
        if (call != "qvStopEffect" || at < requests.front()) {
            continue;
        }
        ++stops;
        const auto next = std::upper_bound(requests.begin(), requests.end(), at);
        seen += " " + std::to_string((at - *std::prev(next)) / 1000.0) + " ms after a request;";
    }
    EXPECT_EQ(stops, 0) << stops << " stops in " << requests.size() << " requests:" << seen;
    EXPECT_EQ(noLevelSeen, 0) << "\"--.--\" shown while every request was answered";
    std::printf("%zu requests, %d stops\n", requests.size(), stops);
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

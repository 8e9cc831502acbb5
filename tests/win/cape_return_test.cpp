// qvDevLink.exe with a cape that goes away and comes back: unplugged mid-flight (an SDK that
// takes its old handles again, one that needs qvOpen again, and one that also refuses qvOpen
// until qvClose), plugged in after the start, and one that answers qvOpen but refuses every
// play. The pilot sees a line in the log box and no dialog, the missing cape is asked little,
// and the shake (and a held gun) play again. And SDKs that refuse harmless calls (a stop of an
// effect that is not playing, a call on handle 0) are never taken for a lost cape.
#include <windows.h>

#include <algorithm>
#include <cmath>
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

bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// The first call from the time on that starts with the text.
std::optional<TimedCall> FirstFrom(const std::vector<TimedCall>& calls, const std::string& start,
                                   long long from) {
    for (const TimedCall& c : calls) {
        if (c.at >= from && StartsWith(c.call, start)) {
            return c;
        }
    }
    return std::nullopt;
}

double CallsPerSecond(const std::vector<TimedCall>& calls, long long from, long long to) {
    const auto count = std::count_if(calls.begin(), calls.end(),
                                     [&](const TimedCall& c) { return c.at >= from && c.at < to; });
    return static_cast<double>(count) / ((to - from) / 1e6);
}

// The replies of a flight whose shake changes at every answer, weapon 0's trigger as given.
std::vector<std::vector<std::string>> ChangingShake(const char* trigger0) {
    std::vector<std::vector<std::string>> replies;
    for (int level = 30; level < 40; ++level) {
        replies.push_back({"A/54\\0." + std::to_string(level) + "/180\\" + trigger0 + "/182\\0"});
    }
    return replies;
}

constexpr long long kUnplugAtMs = 3000;
constexpr long long kUnplugForMs = 3000;

class CapeReturnTest : public ProgramFixture {
protected:
    void SetUp() override {
        PrepareFolder("cape-return", peer_.Port());
        SetEnv("VIRTUAL_CAPE_TRACE_TIME", "1");
        // A call to a position the contract does not list is answered E_NOTIMPL and traced by
        // its number: CloseAndExpectTheEnd fails on it.
        SetEnv("VIRTUAL_CAPE_REFUSE", "unlisted");
    }

    Lines LogLines() {
        Lines lines;
        const std::string text = program_.ControlText(kIdMemo1);
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos) {
                end = text.size();
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

    bool LogShows(const std::string& line, std::chrono::milliseconds timeout) {
        return WaitFor(
            [&] {
                const Lines lines = LogLines();
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            },
            timeout);
    }

    std::vector<TimedCall> Calls() { return TimedCalls(ReadLines(trace_)); }

    // The program closed: the held guns stopped before the one qvClose of the exit, then the
    // release. Every other qvClose is a return's, right before its qvOpen.
    void CloseAndExpectTheEnd(const Lines& stoppedFirst) {
        CloseAndExpectExitCodeZero();
        const std::vector<TimedCall> calls = Calls();
        ASSERT_GE(calls.size(), stoppedFirst.size() + 2);
        for (size_t i = 0; i < stoppedFirst.size(); ++i) {
            EXPECT_EQ(calls[calls.size() - 2 - stoppedFirst.size() + i].call, stoppedFirst[i]);
        }
        EXPECT_EQ(calls[calls.size() - 2].call, "qvClose");
        EXPECT_EQ(calls.back().call, "Release 0");
        ExpectOnlyListedMethods();
        for (size_t i = 0; i + 2 < calls.size(); ++i) {
            if (calls[i].call == "qvClose") {
                EXPECT_EQ(calls[i + 1].call, "qvOpen") << "a qvClose before the exit's at " << i;
            }
        }
    }

    // Refused calls that did not lose the cape: no lost line, no dialog, the one qvOpen of the
    // start.
    void ExpectTheCapeKept() {
        EXPECT_EQ(LogLines(), Lines{"SDK ver: 100"}) << "no lost line";
        EXPECT_FALSE(program_.WaitBox(0ms)) << "no dialog";
        const std::vector<TimedCall> calls = Calls();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const TimedCall& c) { return c.call == "qvOpen"; }),
                  1);
    }

    // Every cape call is one of the contract's eight, and no unlisted position was called
    // (VIRTUAL_CAPE_REFUSE=unlisted traces each by its number).
    void ExpectOnlyListedMethods() {
        const char* const listed[] = {"qvGetVersion",         "qvOpen",           "qvCreateEffect",
                                      "qvPlayEffect",         "qvStopEffect",     "qvClose",
                                      "qvLoadEffectFromFile", "qvSetEffectLevel", "Release"};
        for (const TimedCall& c : Calls()) {
            const std::string name = c.call.substr(0, c.call.find(' '));
            EXPECT_NE(std::find(std::begin(listed), std::end(listed), name), std::end(listed))
                << c.call;
        }
    }

    SimulatorPeer peer_;
};

struct Unplug {
    const char* mode;
    bool gunHeld;
};

void PrintTo(const Unplug& unplug, std::ostream* out) {
    *out << unplug.mode << (unplug.gunHeld ? ", a gun held" : "");
}

class UnplugTest : public CapeReturnTest, public ::testing::WithParamInterface<Unplug> {};

// Unplugged 3 s after the start for 3 s, while the shake changes at every answer: one line
// when it goes, no effect call while it is missing, and once it is back every effect is made
// and loaded again, the shake plays at the simulator's level and the held gun fires again.
TEST_P(UnplugTest, TheCapeIsFoundAgainAndPlaysWhatTheSimulatorSays) {
    const Unplug& unplug = GetParam();
    SetEnv("VIRTUAL_CAPE_UNPLUG",
           (std::to_string(kUnplugAtMs) + ":" + std::to_string(kUnplugForMs)).c_str());
    SetEnv("VIRTUAL_CAPE_UNPLUG_MODE", unplug.mode);
    if (unplug.gunHeld) {
        WriteText(dir_ / "guns0.qve", "guns");
        extraSettings_ = "Weapon0Eff=" + (dir_ / "guns0.qve").string() + "\r\n";
        WriteSettings(dir_ / "conf.ini");
    }
    peer_.SetReplySequence(ChangingShake(unplug.gunHeld ? "1" : "0"), 0ms);
    Start();
    ASSERT_TRUE(LogShows("Cape is back", 20s)) << JoinLines(LogLines());
    std::this_thread::sleep_for(1500ms);

    const std::vector<TimedCall> calls = Calls();
    ASSERT_FALSE(calls.empty());
    ASSERT_EQ(calls.front().call, "qvOpen");
    const long long unpluggedAt = calls.front().at + kUnplugAtMs * 1000;
    const long long backAt = unpluggedAt + kUnplugForMs * 1000;

    // The log box: the version, one line for the loss naming the call and its code, one for
    // the return; no dialog.
    const Lines log = LogLines();
    ASSERT_EQ(log.size(), 3u) << JoinLines(log);
    EXPECT_EQ(log[0], "SDK ver: 100");
    EXPECT_TRUE(StartsWith(log[1], "Cape lost: qvSetEffectLevel failed, result 0x8007048F") ||
                StartsWith(log[1], "Cape lost: qvPlayEffect failed, result 0x8007048F"))
        << log[1];
    EXPECT_EQ(log[2], "Cape is back");
    EXPECT_FALSE(program_.WaitBox(0ms)) << "no dialog";

    // While missing: the refused call, then a qvOpen a second and nothing else. The first
    // 200 ms are left out: the refused call itself comes at the first change after the unplug.
    const double missingRate = CallsPerSecond(calls, unpluggedAt + 200'000, backAt);
    EXPECT_LE(missingRate, 6.0) << "cape calls a second while missing";
    const auto refused = std::count_if(calls.begin(), calls.end(), [&](const TimedCall& c) {
        return c.at >= unpluggedAt && c.at < backAt && !StartsWith(c.call, "qvOpen");
    });
    EXPECT_LE(refused, 2) << "effect calls after the loss";

    // Back: the effects made again (shake 9, the gun 10), the shake played at once at the
    // simulator's level, the gun with it, and the shake follows the simulator again.
    const int shake = unplug.gunHeld ? 9 : 8;
    const std::string shakeHandle = std::to_string(shake);
    const std::optional<TimedCall> played = FirstFrom(calls, "qvPlayEffect " + shakeHandle, backAt);
    ASSERT_TRUE(played) << "the shake never played again";
    EXPECT_LE(played->at - backAt, 1'500'000) << "us from the cape's return to the shake";
    EXPECT_TRUE(FirstFrom(calls, "qvLoadEffectFromFile " + shakeHandle, backAt));
    const auto after = std::find_if(calls.begin(), calls.end(), [&](const TimedCall& c) {
        return c.at == played->at && c.call == played->call;
    });
    ASSERT_NE(after + 1, calls.end());
    EXPECT_TRUE(StartsWith((after + 1)->call, "qvSetEffectLevel " + shakeHandle + " "))
        << (after + 1)->call;
    if (unplug.gunHeld) {
        ASSERT_NE(after + 3, calls.end());
        EXPECT_EQ((after + 2)->call, "qvPlayEffect 10 -1");
        EXPECT_EQ((after + 3)->call, "qvSetEffectLevel 10 100");
    }
    const auto followed = std::count_if(calls.begin(), calls.end(), [&](const TimedCall& c) {
        return c.at > played->at && StartsWith(c.call, "qvSetEffectLevel " + shakeHandle + " ");
    });
    EXPECT_GE(followed, 5) << "the shake follows the simulator again";
    std::printf(
        "%s%s: %.2f cape calls a second while missing; shake playing %.0f ms after the "
        "cape's return\n",
        unplug.mode, unplug.gunHeld ? " (gun held)" : "", missingRate,
        (played->at - backAt) / 1000.0);

    CloseAndExpectTheEnd(unplug.gunHeld ? Lines{"qvStopEffect 10"} : Lines{});
}

INSTANTIATE_TEST_SUITE_P(BothKindsOfSdk, UnplugTest,
                         ::testing::Values(Unplug{"resume", false}, Unplug{"reopen", true},
                                           Unplug{"strict", true}),
                         [](const ::testing::TestParamInfo<Unplug>& info) {
                             return std::string(info.param.mode);
                         });

// Plugged in 3 s after the start: the dialog as ever, then a qvOpen a second until the cape
// answers, and the version, the effects and the shake once it does.
TEST_F(CapeReturnTest, ACapePluggedInAfterTheStartIsOpenedAndFollowsTheSimulator) {
    SetEnv("VIRTUAL_CAPE_ABSENT_MS", "3000");
    peer_.SetReplySequence(ChangingShake("0"), 0ms);
    Start();
    const std::optional<Box> box = program_.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "Не удалось открыть накидку:   Контроллер не подключен.");
    program_.Press(*box, IDABORT);
    // "Test the cape" has nothing to play before the cape is there: no test, no line.
    ASSERT_TRUE(program_.MainWindow());
    PostMessageW(program_.MainWindow(), WM_SYSCOMMAND, kIdCapeTestCommand, 0);

    ASSERT_TRUE(LogShows("SDK ver: 100", 15s)) << JoinLines(LogLines());
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(program_.WaitBox(0ms)) << "no further dialog";
    EXPECT_EQ(LogLines(), Lines{"SDK ver: 100"});

    const std::vector<TimedCall> calls = Calls();
    ASSERT_FALSE(calls.empty());
    const long long firstOpen = calls.front().at;
    const long long pluggedAt = firstOpen + 3'000'000;
    const std::optional<TimedCall> opened = FirstFrom(calls, "qvGetVersion", pluggedAt);
    ASSERT_TRUE(opened) << "never opened";
    // The box held the start up for a while: the missing stretch is measured from its close.
    const double missingRate = CallsPerSecond(calls, firstOpen + 1, pluggedAt);
    EXPECT_LE(missingRate, 6.0) << "cape calls a second while missing";
    for (const TimedCall& c : calls) {
        if (c.at < pluggedAt) {
            EXPECT_EQ(c.call, "qvOpen") << "only qvOpen while missing";
        }
    }
    ASSERT_TRUE(FirstFrom(calls, "qvLoadEffectFromFile 7 ", opened->at));
    const std::optional<TimedCall> level = FirstFrom(calls, "qvSetEffectLevel 7 ", opened->at);
    ASSERT_TRUE(level) << "the shake never played";
    std::printf(
        "absent at start: %.2f cape calls a second while missing; shake playing %.0f ms "
        "after the cape was plugged in\n",
        missingRate, (level->at - pluggedAt) / 1000.0);
    // Once it is there, the test plays.
    PostMessageW(program_.MainWindow(), WM_SYSCOMMAND, kIdCapeTestCommand, 0);
    EXPECT_TRUE(LogShows("Test: shake", 5s)) << JoinLines(LogLines());
    CloseAndExpectTheEnd({});
}

// A cape that answers qvOpen but refuses every play and level: lost again at once after each
// return, so the tries back off, and the log box gets at most four such lines a minute.
TEST_F(CapeReturnTest, ACapeThatRefusesEveryPlayIsTriedEverLessOften) {
    SetEnv("VIRTUAL_CAPE_FAIL", "qvPlayEffect,qvSetEffectLevel");
    peer_.SetReplySequence(ChangingShake("0"), 0ms);
    Start();
    ASSERT_TRUE(program_.MainWindow());
    std::this_thread::sleep_for(17s);
    EXPECT_FALSE(program_.WaitBox(0ms)) << "no dialog";
    // The polling goes on, and the status line says the cape is lost (between its brief
    // returns, when it reads "Reading..." for a poll or two).
    EXPECT_TRUE(
        WaitFor([&] { return program_.ControlText(kIdLabel10) == "Cape lost, retrying..."; }, 2s))
        << program_.ControlText(kIdLabel10);

    const Lines log = LogLines();
    ASSERT_GE(log.size(), 3u) << JoinLines(log);
    EXPECT_LE(log.size(), 5u) << JoinLines(log);
    EXPECT_EQ(log[0], "SDK ver: 100");
    EXPECT_EQ(log[1], "Cape lost: qvSetEffectLevel failed, result 0x80004005");
    EXPECT_EQ(log[2], "Cape is back");

    const std::vector<TimedCall> calls = Calls();
    std::vector<long long> tries;
    for (const TimedCall& c : calls) {
        if (c.call == "qvOpen") {
            tries.push_back(c.at);
        }
    }
    ASSERT_GE(tries.size(), 4u) << "the start's qvOpen and at least three tries";
    std::string gaps;
    for (size_t i = 2; i < tries.size(); ++i) {
        const long long gap = tries[i] - tries[i - 1];
        const long long before = tries[i - 1] - tries[i - 2];
        if (i > 2) {
            EXPECT_GT(gap, before * 3 / 2) << "each try waits about twice as long";
        }
        gaps += " " + std::to_string(gap / 1000) + " ms";
    }
    const double rate = CallsPerSecond(calls, calls.front().at + 2'000'000, calls.back().at);
    EXPECT_LE(rate, 6.0) << "cape calls a second";
    std::printf("refusing cape: %zu tries, gaps%s; %.2f cape calls a second\n", tries.size() - 1,
                gaps.c_str(), rate);
    CloseAndExpectTheEnd({});
}

// The shake's level as the program sends it for a reply (gain 100): none for a silence or a
// value of 1 or less.
std::optional<int> LevelOf(const std::string& reply) {
    const size_t at = reply.find("/54\\");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const int level = static_cast<int>(std::lround(std::stod(reply.substr(at + 4)) * 100));
    return level >= 2 ? std::optional(level) : std::nullopt;
}

// An SDK that refuses to stop an effect that is not playing (E_FAIL), as the stop at a silence
// after a level of 0 is: no lost line, one qvOpen, and every change of the shake's level on
// the cape within 100 ms of its answer. The flight goes through levels, a 0, silences and a
// gun's bursts, in turn.
TEST_F(CapeReturnTest, AnSdkThatRefusesToStopWhatIsNotPlayingKeepsTheCape) {
    SetEnv("VIRTUAL_CAPE_REFUSE", "idle-stop,unlisted");
    WriteText(dir_ / "guns0.qve", "guns");
    extraSettings_ = "Weapon0Eff=" + (dir_ / "guns0.qve").string() + "\r\n";
    WriteSettings(dir_ / "conf.ini");
    std::vector<std::vector<std::string>> flight;
    for (const char* value : {"0.31", "0.42", "0.53", "0.00", "0.00"}) {
        flight.push_back({std::string("A/54\\") + value + "/180\\0/182\\0"});
    }
    flight.push_back({});  // silence: the effect a level of 0 stopped is stopped again
    for (const char* value : {"0.64", "0.75"}) {
        flight.push_back({std::string("A/54\\") + value + "/180\\1/182\\0"});
    }
    flight.push_back({"A/54\\0.86/180\\0/182\\0"});
    flight.push_back({});  // silence after a level: a stop of what plays
    flight.push_back({});
    peer_.SetReplySequence(flight, 0ms);
    Start();
    ASSERT_TRUE(program_.MainWindow());
    std::this_thread::sleep_for(9s);
    ExpectTheCapeKept();
    const std::vector<TimedCall> calls = Calls();
    // Each answer whose level differs from the answer's before it, or follows a silence.
    int changes = 0, onTime = 0;
    double slowestMs = 0;
    std::optional<int> previous;
    bool afterSilence = true;
    long long lastAt = 0;
    for (const SimulatorPeer::Sent& sent : peer_.SentReplies()) {
        // The requests of a silence go unanswered: the next answer comes a second later.
        afterSilence = afterSilence || sent.at - lastAt > 500'000;
        lastAt = sent.at;
        const std::optional<int> level = LevelOf(sent.datagram);
        const bool change = level && (level != previous || afterSilence);
        previous = level;
        afterSilence = false;
        if (!change || sent.at > calls.back().at - 200'000) {
            continue;
        }
        ++changes;
        const std::optional<TimedCall> set =
            FirstCallFrom(calls, "qvSetEffectLevel 7 " + std::to_string(*level), sent.at);
        const double ms = set ? (set->at - sent.at) / 1000.0 : 1e9;
        slowestMs = std::max(slowestMs, ms);
        onTime += ms <= 100;
    }
    ASSERT_GE(changes, 10);
    EXPECT_EQ(onTime, changes) << "level changes on the cape within 100 ms";
    // The stops were made, the refused ones among them: none was left out.
    const auto shakeStops = std::count_if(
        calls.begin(), calls.end(), [&](const TimedCall& c) { return c.call == "qvStopEffect 7"; });
    EXPECT_GE(shakeStops, 4);
    std::printf(
        "refusing-stop SDK: %d of %d level changes on the cape within 100 ms (slowest "
        "%.1f ms), %lld stops of the shake\n",
        onTime, changes, slowestMs, static_cast<long long>(shakeStops));
    CloseAndExpectTheEnd({});
}

// qvCreateEffect fails at start ("Failed qvCreateEffect"), so the tick's calls go to handle 0,
// which this SDK never gave and refuses (E_HANDLE): the cape is not lost for them.
TEST_F(CapeReturnTest, RefusedCallsOnHandleZeroAfterAFailedCreateAreNoLoss) {
    SetEnv("VIRTUAL_CAPE_FAIL", "qvCreateEffect");
    SetEnv("VIRTUAL_CAPE_REFUSE", "unknown-handle,unlisted");
    peer_.SetReplySequence(ChangingShake("0"), 0ms);
    Start();
    const std::optional<Box> box = program_.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "Failed qvCreateEffect");
    program_.Press(*box, IDOK);
    ASSERT_TRUE(program_.MainWindow());
    std::this_thread::sleep_for(4s);
    ExpectTheCapeKept();
    const std::vector<TimedCall> calls = Calls();
    const auto levels = std::count_if(calls.begin(), calls.end(), [](const TimedCall& c) {
        return StartsWith(c.call, "qvSetEffectLevel 0 ");
    });
    EXPECT_GE(levels, 20) << "the tick's calls go on to handle 0";
    CloseAndExpectTheEnd({});
}

}  // namespace
}  // namespace tremblet::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: cape_return_test PROGRAM\n");
        return 2;
    }
    tremblet::testing::g_program = tremblet::testing::WindowsPath(argv[1]);
    return RUN_ALL_TESTS();
}

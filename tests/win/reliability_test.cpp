// qvDevLink.exe against what a long session can throw at it: a simulator that misbehaves,
// cape calls that fail, settings files it may not write and a conf.ini of several megabytes.
// Through all of it the program keeps polling, shows what it must, and exits cleanly.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Text.h"
#include "tests/win/ProgramFixture.h"
#include "tests/win/SimulatorPeer.h"
#include "ui/ControlIds.h"

namespace tremblet::testing {
namespace {

constexpr const char* kReading = "Reading...";
constexpr const char* kTryToRead = "Try to read data...";
constexpr const char* kNoLevel = "Shake level: --.--";

// The poll rate a test expects: about 20 requests a second while replies come, about one
// while the simulator is silent (or its replies are of no use). The bounds are generous.
enum class Pace { kFast, kSlow };

void ExpectPace(Pace pace, double perSecond) {
    if (pace == Pace::kFast) {
        EXPECT_GE(perSecond, 12.0) << "requests per second";
        EXPECT_LE(perSecond, 25.0) << "requests per second";
    } else {
        EXPECT_GE(perSecond, 0.3) << "requests per second";
        EXPECT_LE(perSecond, 2.0) << "requests per second";
    }
}

class ReliabilityTest : public ProgramFixture {
protected:
    void SetUp() override { PrepareFolder("reliability", peer_.Port()); }

    bool LabelsShow(const std::string& label10, const std::string& label7,
                    std::chrono::milliseconds timeout = 10s) {
        return WaitFor(
            [&] {
                return program_.ControlText(kIdLabel10) == label10 &&
                       program_.ControlText(kIdLabel7) == label7;
            },
            timeout);
    }

    std::string Labels() {
        return "Label10 \"" + program_.ControlText(kIdLabel10) + "\", Label7 \"" +
               program_.ControlText(kIdLabel7).substr(0, 60) + "\"";
    }

    // Requests per second that reach the peer while the action runs and until the window
    // of time is over.
    double RequestRate(std::chrono::milliseconds window, const std::function<void()>& action = {}) {
        const auto start = std::chrono::steady_clock::now();
        const int before = peer_.Requests();
        if (action) {
            action();
        }
        std::this_thread::sleep_until(start + window);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return (peer_.Requests() - before) / elapsed.count();
    }

    // The fast pace, measured over up to three windows: a reply that takes longer than the
    // 120 ms allowance on a busy machine costs a slow tick, and the pace is back with the
    // next tick.
    double FastRate(std::chrono::milliseconds window) {
        double best = 0;
        for (int attempt = 0; attempt < 3 && best < 12.0; ++attempt) {
            best = std::max(best, RequestRate(window));
        }
        return best;
    }

    void LetItPoll(int requests = 3) {
        const int target = peer_.Requests() + requests;
        ASSERT_TRUE(WaitFor([&] { return peer_.Requests() >= target; }, 10s));
    }

    SimulatorPeer peer_;
};

// ---------------------------------------------------------------------------------------
// A simulator that answers with anything at all.

TEST_F(ReliabilityTest, EveryKindOfBadReplyIsSurvivedAndGoodRepliesBringItBack) {
    // Bytes of every value, zeros included, without the marker of parameter 54.
    std::string garbage;
    for (int i = 0; i < 300; ++i) {
        garbage += static_cast<char>((i * 37 + 11) % 256);
    }
    ASSERT_EQ(garbage.find("/54\\"), std::string::npos);
    const std::string huge(400, '9');  // beyond even a double's range
    const std::string valueAtTheEnd = "/54\\0.77";
    const std::string largest = std::string(8192 - valueAtTheEnd.size(), 'x') + valueAtTheEnd;

    struct BadReply {
        const char* what;
        std::string reply;
        const char* label10;  // the status line while these replies come
        std::string label7;
        Pace pace;
    } const cases[] = {
        // A reply without a value keeps its request pending; the next tick only listens,
        // hears nothing and falls back to the slow pace.
        {"garbage bytes", garbage, kReading, kNoLevel, Pace::kSlow},
        {"no key 54, only 154", "A/154\\0.5/180\\0/182\\0", kReading, kNoLevel, Pace::kSlow},
        {"two full stops", "A/54\\1.2.3/180\\0/182\\0", kReading, kNoLevel, Pace::kSlow},
        {"a huge value", "A/54\\" + huge + "/180\\0", kReading, "Shake level: " + huge,
         Pace::kFast},
        // Empty and two-byte datagrams are no replies: silence.
        {"empty datagram", "", kReading, kNoLevel, Pace::kSlow},
        {"two bytes", "A/", kReading, kNoLevel, Pace::kSlow},
        {"exactly 8192 bytes", largest, kReading, "Shake level: 0.77", Pace::kFast},
        {"8193 bytes", "x" + largest, kTryToRead, kNoLevel, Pace::kSlow},
    };

    peer_.SetShakeValue("0.30");
    Start();
    ASSERT_TRUE(LabelsShow(kReading, "Shake level: 0.30")) << Labels();
    ExpectPace(Pace::kFast, FastRate(1500ms));

    int good = 40;  // every recovery brings a level not shown before
    for (const BadReply& c : cases) {
        SCOPED_TRACE(c.what);
        peer_.SetReply(c.reply);
        EXPECT_TRUE(LabelsShow(c.label10, c.label7)) << Labels();
        ExpectPace(c.pace, c.pace == Pace::kFast ? FastRate(1500ms) : RequestRate(3000ms));
        ASSERT_TRUE(program_.Running()) << "the program crashed";

        const std::string value = "0." + std::to_string(++good);
        peer_.SetShakeValue(value);
        EXPECT_TRUE(LabelsShow(kReading, "Shake level: " + value)) << Labels();
    }
    EXPECT_FALSE(program_.WaitBox(0ms)) << "no error was shown";

    const Lines trace = ReadLines(trace_);
    EXPECT_NE(std::find(trace.begin(), trace.end(), "qvSetEffectLevel 7 2147483647"), trace.end())
        << "a huge value gives the largest level";
    CloseAndExpectExitCodeZero();
    ExpectCapeClosedAndReleased();
}

TEST_F(ReliabilityTest, StrangersFloodsAndARestartedSimulatorDoNotDisturbThePolling) {
    const std::string stranger = ShakeReply("0.99");  // never to be shown
    peer_.SetShakeValue("0.30");
    Start();
    ASSERT_TRUE(LabelsShow(kReading, "Shake level: 0.30")) << Labels();
    const double answered = FastRate(2000ms);
    ExpectPace(Pace::kFast, answered);

    // The simulator falls silent while a second sender answers in its place, twenty times a
    // second: only the simulator asked may answer.
    peer_.SetReply(std::nullopt);
    ASSERT_TRUE(LabelsShow(kReading, kNoLevel)) << Labels();
    const double silent = RequestRate(4000ms, [&] {
        for (int i = 0; i < 70; ++i) {
            peer_.SendFromStranger(stranger);
            std::this_thread::sleep_for(50ms);
        }
    });
    ExpectPace(Pace::kSlow, silent);
    EXPECT_EQ(program_.ControlText(kIdLabel7), kNoLevel);

    // A flood from the second sender, of every kind, while the simulator answers. While the
    // flood fills the program's socket, the simulator's replies are lost or lie too deep for
    // the tick's short wait, so the program polls as if the simulator were silent; once the
    // flood has been drained it is back at full pace.
    peer_.SetShakeValue("0.41");
    ASSERT_TRUE(LabelsShow(kReading, "Shake level: 0.41")) << Labels();
    const auto floodStart = std::chrono::steady_clock::now();
    for (int round = 0; round < 10; ++round) {
        peer_.SendFromStranger(stranger, 100);
        peer_.SendFromStranger("", 50);
        peer_.SendFromStranger(std::string(9000, '5'), 20);
        peer_.SendFromStranger("/54\\\x01\x02\x03garbage", 100);
    }
    const std::chrono::duration<double> floodSent = std::chrono::steady_clock::now() - floodStart;
    peer_.SetShakeValue("0.42");
    EXPECT_TRUE(LabelsShow(kReading, "Shake level: 0.42", 30s)) << Labels();
    const std::chrono::duration<double> recovered = std::chrono::steady_clock::now() - floodStart;
    const double flooded = FastRate(2000ms);
    ExpectPace(Pace::kFast, flooded);

    // The simulator goes away, nothing listening on its port, and comes back on it. Each
    // request that meets the port's refusal is a failed read, and the cape stops; once the
    // simulator is back, its answers come at full pace again.
    peer_.Stop();
    EXPECT_TRUE(LabelsShow(kTryToRead, kNoLevel)) << Labels();
    std::this_thread::sleep_for(2s);
    peer_.SetShakeValue("0.45");
    peer_.Restart();
    EXPECT_TRUE(LabelsShow(kReading, "Shake level: 0.45")) << Labels();
    const double restarted = FastRate(2000ms);
    ExpectPace(Pace::kFast, restarted);

    std::printf(
        "requests per second: answered %.1f, silent %.2f, after the flood %.1f, restarted %.1f;"
        " flood sent in %.2f s, full pace again %.1f s after its start\n",
        answered, silent, flooded, restarted, floodSent.count(), recovered.count());
    EXPECT_FALSE(program_.WaitBox(0ms)) << "no error was shown";
    CloseAndExpectExitCodeZero();
    ExpectCapeClosedAndReleased();
    const Lines trace = ReadLines(trace_);
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "qvSetEffectLevel 7 99"), trace.end())
        << "the second sender's value reached the cape";
}

// ---------------------------------------------------------------------------------------
// Every cape call that can fail, one at a time.

struct ExpectedBox {
    const char* caption;
    const char* text;
    int button;
};

struct CapeFailure {
    const char* method;
    std::vector<ExpectedBox> boxes;  // at start, in order
    const char* log;                 // the log box afterwards; nothing when it closes at once
    int effect;                      // the handle the effect calls carry
    bool losesTheCape = false;       // an effect call: its failure is a lost cape
};

void PrintTo(const CapeFailure& failure, std::ostream* out) {
    *out << failure.method;
}

class CapeFailureTest : public ReliabilityTest,
                        public ::testing::WithParamInterface<CapeFailure> {};

TEST_P(CapeFailureTest, IsReportedWhereItMattersAndTheCapeIsReleasedAtExit) {
    const CapeFailure& failure = GetParam();
    SetEnv("VIRTUAL_CAPE_FAIL", failure.method);
    peer_.SetShakeValue("0.35");
    Start();
    for (const ExpectedBox& expected : failure.boxes) {
        const std::optional<Box> box = program_.WaitBox();
        ASSERT_TRUE(box) << expected.text;
        EXPECT_EQ(box->caption, expected.caption);
        EXPECT_EQ(box->text, expected.text);
        program_.Press(*box, expected.button);
    }

    if (!failure.log) {
        // A failed open ends the program at the first tick.
        const std::optional<DWORD> code = program_.WaitExit(10s);
        ASSERT_TRUE(code) << "the window did not close by itself";
        EXPECT_EQ(*code, 0u);
    } else {
        EXPECT_FALSE(program_.WaitBox(300ms)) << "no further box";
        ASSERT_TRUE(LabelsShow(kReading, "Shake level: 0.35")) << Labels();
        if (failure.losesTheCape) {
            // The first failed effect call loses the cape: a line in the log box, no box,
            // and the window goes on following the simulator.
            const std::string lost =
                std::string("Cape lost: ") + failure.method + " failed, result 0x80004005";
            for (const char* value : {"0.00", "0.40", "0.00", "0.41"}) {
                peer_.SetShakeValue(value);
                EXPECT_TRUE(LabelsShow(kReading, std::string("Shake level: ") + value)) << Labels();
                LetItPoll();
            }
            const std::string log = program_.ControlText(kIdMemo1);
            EXPECT_EQ(log.rfind(std::string(failure.log) + lost + "\r\n", 0), 0u) << log;
            EXPECT_FALSE(program_.WaitBox(0ms)) << "no box";
            CloseAndExpectExitCodeZero();
            ExpectCapeClosedAndReleased();
            return;
        }
        EXPECT_EQ(program_.ControlText(kIdMemo1), failure.log);

        // The tick goes on whatever its cape calls return.
        const std::string e = std::to_string(failure.effect);
        struct Step {
            const char* value;
            Lines calls;
        } const steps[] = {
            {"0.00", {"qvStopEffect " + e}},
            {"0.40", {"qvPlayEffect " + e + " -1", "qvSetEffectLevel " + e + " 40"}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.value);
            const size_t before = ReadLines(trace_).size();
            peer_.SetShakeValue(step.value);
            EXPECT_TRUE(LabelsShow(kReading, std::string("Shake level: ") + step.value))
                << Labels();
            LetItPoll();
            EXPECT_EQ(TraceSince(before), step.calls);
        }
        CloseAndExpectExitCodeZero();
    }
    const Lines trace = ReadLines(trace_);
    EXPECT_NE(
        std::find_if(trace.begin(), trace.end(),
                     [&](const std::string& line) { return line.rfind(failure.method, 0) == 0; }),
        trace.end())
        << "the failing call was made";
    ExpectCapeClosedAndReleased();
}

const char* const kOpenFailed = "Ошибка при программном открытии вибронакидки";

INSTANTIATE_TEST_SUITE_P(
    EachCall, CapeFailureTest,
    ::testing::Values(
        // A failed open that leaves the status at 0 still loads the effect, then closes.
        CapeFailure{"qvOpen", {{"Error", kOpenFailed, IDABORT}}, nullptr, 7},
        CapeFailure{"qvCreateEffect",
                    {{"qvdevlink", "Failed qvCreateEffect", IDOK}},
                    "SDK ver: 100\r\n",
                    0},
        CapeFailure{"qvLoadEffectFromFile",
                    {{"qvdevlink", "Failed qvLoadEffectFromFile [0x80004005].", IDOK}},
                    "SDK ver: 100\r\n",
                    7},
        // The box of a failed close goes again at once: the program is already ending.
        CapeFailure{"qvClose", {}, "SDK ver: 100\r\n", 7},
        CapeFailure{"qvGetVersion", {}, "SDK ver: 0.0\r\n", 7},
        CapeFailure{"qvPlayEffect", {}, "SDK ver: 100\r\n", 7, true},
        CapeFailure{"qvStopEffect", {}, "SDK ver: 100\r\n", 7, true},
        CapeFailure{"qvSetEffectLevel", {}, "SDK ver: 100\r\n", 7, true}),
    [](const ::testing::TestParamInfo<CapeFailure>& info) {
        return std::string(info.param.method);
    });

// ---------------------------------------------------------------------------------------
// Settings files the program may not write, and a very large one.

TEST_F(ReliabilityTest, AConfIniThatMayNotBeWrittenLeavesTheWindowIdle) {
    char locked[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableA("TREMBLET_LOCKED_DIR", locked, MAX_PATH), 0u);
    const fs::path conf = fs::path(locked) / "conf.ini";  // without a host, made immutable
    ASSERT_TRUE(fs::exists(conf));
    WriteSettings(conf);
    Start();
    ExpectWriteRefusedAndIdle(conf.string());
}

TEST_F(ReliabilityTest, SettingsInAMissingFolderCreateNothing) {
    // Nothing can be read from there, so the effect file is not found before any write.
    const fs::path missing = dir_ / "missing";
    program_.Start(g_program, L"\"" + (missing / "qvDevLink.ini").wstring() + L"\"");
    const std::optional<Box> box = program_.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text,
              "Shake file not found: " + fs::path(g_program).parent_path().string() + "\\");
    program_.Press(*box, IDOK);
    const std::optional<DWORD> code = program_.WaitExit(10s);
    ASSERT_TRUE(code) << "the window did not close by itself";
    EXPECT_EQ(*code, 0u);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(trace_));
}

// What Wine's profile functions keep of a file they rewrite: blank lines go, and so do the
// blanks around the "=" of a key. Windows keeps every byte.
Lines AsRewritten(const Lines& lines) {
    Lines kept;
    for (const std::string& line : lines) {
        if (line.empty()) {
            continue;
        }
        const size_t equals = line.find('=');
        if (line.front() == '[' || equals == std::string::npos) {
            kept.push_back(line);
            continue;
        }
        const size_t nameEnd = line.find_last_not_of(' ', equals - 1) + 1;
        const size_t valueStart = line.find_first_not_of(' ', equals + 1);
        kept.push_back(line.substr(0, nameEnd) + "=" +
                       (valueStart == std::string::npos ? "" : line.substr(valueStart)));
    }
    return kept;
}

TEST_F(ReliabilityTest, AConfIniOfSeveralMegabytesLosesNoLine) {
    constexpr int kSections = 40000;
    constexpr int kDeviceLinkAt = 39000;
    Lines original = {"; the simulator's settings, generated", ""};
    for (int s = 0; s < kSections; ++s) {
        if (s == kDeviceLinkAt) {
            original.insert(original.end(), {"[DeviceLink]", "; no host: the program writes one",
                                             "port = " + std::to_string(peer_.Port()), ""});
        }
        const std::string n = std::to_string(s);
        original.insert(original.end(), {"[Section" + n + "]", "key" + n + "=value " + n,
                                         "spaced = out " + n, "empty=", "; a comment " + n, ""});
    }
    original.insert(original.end(), {"[Long]", "line=" + std::string(20000, 'L')});
    std::string text;
    for (const std::string& line : original) {
        text += line + "\r\n";
    }
    ASSERT_GT(text.size(), 3u << 20);
    WriteText(dir_ / "conf.ini", text);

    peer_.SetShakeValue("0.35");
    Start();
    const std::optional<Box> box = program_.WaitBox(1s);
    EXPECT_FALSE(box) << box->text;
    ASSERT_TRUE(LabelsShow(kReading, "Shake level: 0.35", 20s)) << Labels();
    CloseAndExpectExitCodeZero();

    Lines expected = AsRewritten(original);
    const auto next = std::find(expected.begin(), expected.end(),
                                "[Section" + std::to_string(kDeviceLinkAt) + "]");
    expected.insert(next, "host=127.0.0.1");
    const Lines written = ReadLines(dir_ / "conf.ini");
    EXPECT_EQ(written.size(), expected.size());
    const auto [differs, _] =
        std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
    EXPECT_EQ(differs, written.end())
        << "first difference at line " << (differs - written.begin()) + 1 << ": "
        << differs->substr(0, 80);
}

}  // namespace
}  // namespace tremblet::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: reliability_test PROGRAM\n");
        return 2;
    }
    tremblet::testing::g_program = tremblet::testing::WindowsPath(argv[1]);
    return RUN_ALL_TESTS();
}

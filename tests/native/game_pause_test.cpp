// The controller with StopWhenPaused: the cape stills while the simulator's clock stands, and
// plays again the moment it moves.
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/ShakeController.h"
#include "tests/RecordingCape.h"

namespace tremblet {
namespace {

using Calls = std::vector<std::string>;
using std::chrono::milliseconds;

constexpr int32_t kShake = 7;
constexpr int32_t kGun0 = 21;
constexpr int32_t kGun1 = 22;

class RecordingLink : public DatagramLink {
public:
    void Send(std::string_view datagram) override { sent.emplace_back(datagram); }
    std::vector<std::string> sent;
};

using testing::RecordingCape;

class RecordingView : public ShakeView {
public:
    void SetStatusText(std::string_view text) override { status = text; }
    void SetLevelText(std::string_view text) override { level = text; }
    void SetTimerEnabled(bool) override {}
    void SetTimerInterval(unsigned ms) override { interval = ms; }
    void Close() override {}
    void SetWeaponShown(size_t weapon, bool shown) override { weaponShown.at(weapon) = shown; }
    void AppendLogLine(std::string_view line) override { log.emplace_back(line); }
    std::string status, level;
    unsigned interval = kFastInterval;
    std::array<bool, kWeaponCount> weaponShown{};
    std::vector<std::string> log;
};

// What the simulator says at a moment; clock none: the reply leaves key 20 out.
struct Sim {
    std::string shake = "0.35";
    bool trigger0 = false, trigger1 = false;
    std::optional<std::string> clock;
};

std::string ReplyOf(const Sim& sim) {
    std::string reply = "A/54\\" + sim.shake + "/180\\" + (sim.trigger0 ? "1" : "0") + "/182\\" +
                        (sim.trigger1 ? "1" : "0");
    if (sim.clock) {
        reply += "/20\\" + *sim.clock;
    }
    return reply;
}

// A running clock's text at ms: hours with six decimals, a new text every 3.6 ms.
std::string Running(long ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", 12.5 + static_cast<double>(ms) / 3'600'000);
    return text;
}

class GamePauseTest : public ::testing::Test {
protected:
    explicit GamePauseTest() {
        controller.SetCape(&cape, kShake);
        controller.SetWeapon(0, {kGun0, 80});
        controller.SetWeapon(1, {kGun1, 60});
    }

    // Polls every 50 ms from now to before untilMs, each answer 1 ms after its request with
    // what sim(ms) says; returns the cape calls made.
    Calls Run(long untilMs, const std::function<Sim(long)>& sim) {
        cape.calls.clear();
        for (; ms < untilMs; ms += kFastInterval) {
            controller.Timer1Timer(At(ms));
            controller.OnArrival({{ReplyOf(sim(ms))}, false}, At(ms + 1));
        }
        return cape.calls;
    }
    // Ticks with no answer from now to before untilMs, each wait ended at its deadline.
    Calls Silence(long untilMs) {
        cape.calls.clear();
        for (; ms < untilMs; ms += view.interval) {
            controller.Timer1Timer(At(ms));
            if (const auto deadline = controller.Deadline()) {
                controller.OnWaitEnd(*deadline);
            }
        }
        return cape.calls;
    }
    static TimePoint At(long ms) { return TimePoint{} + milliseconds(ms); }

    long ms = 0;
    RecordingLink link;
    RecordingCape cape;
    RecordingView view;
    ShakeController controller{link, view, [this] { return At(ms); }};
};

// Running with the shake at 0.35 and weapon 0's trigger held; the clock stands from 1000 ms.
Sim FiringThenFrozen(long ms) {
    return {"0.35", true, false, Running(ms < 1000 ? ms : 1000)};
}

TEST_F(GamePauseTest, OffTheRequestAndTheCallsAreAsEver) {
    EXPECT_EQ(Run(2000, FiringThenFrozen), (Calls{"level 7 35", "play 21 -1", "level 21 80"}));
    EXPECT_EQ(link.sent.front(), "R/54/180/182");
    EXPECT_EQ(view.status, "Reading...");
    EXPECT_EQ(view.level, "Shake level: 0.35");
    EXPECT_FALSE(controller.GamePaused());
}

TEST_F(GamePauseTest, TheCapeStopsOnceAtThePauseStaysStillAndPlaysWhatIsSaidWhenTimeMoves) {
    controller.StopWhenPaused();
    EXPECT_EQ(Run(1250, FiringThenFrozen), (Calls{"level 7 35", "play 21 -1", "level 21 80"}));
    EXPECT_EQ(link.sent.front(), "R/54/180/182/20");
    EXPECT_FALSE(controller.GamePaused());

    // 300 ms of answers since the one that last showed the clock moving (950 ms): the answer
    // of 1250 ms stops the cape.
    EXPECT_EQ(Run(1300, FiringThenFrozen), (Calls{"stop 7", "stop 21"}));
    EXPECT_TRUE(controller.GamePaused());
    EXPECT_EQ(view.status, "Paused");
    EXPECT_EQ(view.level, "Shake level: --.--");
    EXPECT_EQ(view.weaponShown, (std::array<bool, kWeaponCount>{false, false}));
    EXPECT_EQ(view.interval, kFastInterval);

    // Whatever the values and triggers say in the pause, no cape call and no text changes.
    EXPECT_EQ(Run(3000,
                  [](long ms) {
                      return Sim{ms < 2000 ? "0.60" : "0.50", ms < 2500, ms >= 2000, Running(1000)};
                  }),
              Calls{});
    EXPECT_EQ(view.status, "Paused");
    EXPECT_EQ(view.level, "Shake level: --.--");
    EXPECT_EQ(view.weaponShown, (std::array<bool, kWeaponCount>{false, false}));
    EXPECT_EQ(link.sent.size(), 60u) << "the poll stays at its interval";

    // The first answer whose clock differs plays what the simulator says now, at once.
    EXPECT_EQ(Run(3050,
                  [](long) {
                      return Sim{"0.50", false, true, Running(1100)};
                  }),
              (Calls{"play 7 -1", "level 7 50", "play 22 -1", "level 22 60"}));
    EXPECT_FALSE(controller.GamePaused());
    EXPECT_EQ(view.status, "Reading...");
    EXPECT_EQ(view.level, "Shake level: 0.50");
    EXPECT_EQ(view.weaponShown, (std::array<bool, kWeaponCount>{false, true}));
    // And the values follow as ever from then on.
    EXPECT_EQ(Run(3100,
                  [](long) {
                      return Sim{"0.40", false, false, Running(1150)};
                  }),
              (Calls{"level 7 40", "stop 22"}));
}

TEST_F(GamePauseTest, TheAnswerThatEndsThePauseIsPlayedAfterTheReplay) {
    controller.StopWhenPaused();
    Run(1400, [](long ms) { return Sim{"0.35", false, false, Running(ms < 1000 ? ms : 1000)}; });
    ASSERT_TRUE(controller.GamePaused());
    EXPECT_EQ(Run(1450,
                  [](long) {
                      return Sim{"0.01", true, false, Running(1050)};
                  }),
              (Calls{"play 21 -1", "level 21 80"}));
    EXPECT_EQ(view.level, "Shake level: 0.01");
    EXPECT_EQ(view.weaponShown, (std::array<bool, kWeaponCount>{true, false}));
}

TEST_F(GamePauseTest, ASilenceInsideAPauseIsASilenceAndThePauseOutlastsIt) {
    controller.StopWhenPaused();
    Run(1350, FiringThenFrozen);
    ASSERT_TRUE(controller.GamePaused());
    EXPECT_EQ(Silence(4000), Calls{});  // ticks at 1350, 2350 and 3350
    EXPECT_EQ(view.interval, kSlowInterval);
    EXPECT_EQ(view.level, "Shake level: --.--");
    // Back with the clock still standing: still paused, nothing played.
    EXPECT_EQ(Run(4600, FiringThenFrozen), Calls{});
    EXPECT_TRUE(controller.GamePaused());
    EXPECT_EQ(view.status, "Paused");
    // The clock moves: the shake plays and is set to its level, and the held gun plays.
    EXPECT_EQ(Run(4650,
                  [](long) {
                      return Sim{"0.35", true, false, Running(1050)};
                  }),
              (Calls{"play 7 -1", "level 7 35", "play 21 -1", "level 21 80"}));
    EXPECT_EQ(view.status, "Reading...");
    EXPECT_EQ(view.level, "Shake level: 0.35");
}

TEST_F(GamePauseTest, RepliesWithoutTheClockNeverPause) {
    controller.StopWhenPaused();
    Run(1000, FiringThenFrozen);
    EXPECT_EQ(Run(3000, [](long) { return Sim{"0.35", true, false, std::nullopt}; }), Calls{});
    EXPECT_FALSE(controller.GamePaused());
    EXPECT_EQ(view.status, "Reading...");
}

TEST_F(GamePauseTest, AClockThatCannotTellThePauseIsLoggedOnceAfterTenSecondsOfAnswers) {
    const std::string line = "StopWhenPaused: no pause can be told from the clock (key 20)";
    controller.StopWhenPaused();
    // Two decimals of an hour: a new text every 36 s.
    const auto coarse = [](long) { return Sim{"0.35", false, false, "12.50"}; };
    Run(9950, coarse);
    EXPECT_TRUE(view.log.empty());
    Run(30000, coarse);
    EXPECT_EQ(view.log, std::vector<std::string>{line});
}

TEST_F(GamePauseTest, AFineClockOrTheFeatureOffLogsNothing) {
    Run(12000, [](long) { return Sim{"0.35", false, false, "12.50"}; });
    EXPECT_TRUE(view.log.empty()) << "off";
    controller.StopWhenPaused();
    Run(24000, [](long ms) { return Sim{"0.35", false, false, Running(ms)}; });
    EXPECT_TRUE(view.log.empty()) << "fine";
}

TEST_F(GamePauseTest, ReplayCapePlaysTheShakeAtItsLastLevelThenEveryHeldGun) {
    Run(200, [](long) { return Sim{"0.35", true, true, std::nullopt}; });
    cape.calls.clear();
    controller.ReplayCape();
    EXPECT_EQ(cape.calls, (Calls{"play 7 -1", "level 7 35", "play 21 -1", "level 21 80",
                                 "play 22 -1", "level 22 60"}));
    // A shake stopped for a low level is not played; the guns are.
    Run(300, [](long) { return Sim{"0.01", false, true, std::nullopt}; });
    cape.calls.clear();
    controller.ReplayCape();
    EXPECT_EQ(cape.calls, (Calls{"play 22 -1", "level 22 60"}));
}

}  // namespace
}  // namespace tremblet

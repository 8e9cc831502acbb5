// The engines' rumble and the gear's travel: the rules as tables (rpm to level, the gear's
// motion), each effect over the cape's output, and the controller's request and events with
// them on.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cape/CapeKeeper.h"
#include "cape/CapeOutput.h"
#include "link/EngineEffect.h"
#include "link/GearEffect.h"
#include "link/ShakeController.h"
#include "tests/RecordingCape.h"

namespace tremblet {
namespace {

using std::chrono::milliseconds;
using Calls = std::vector<std::string>;

const TimePoint kStart{std::chrono::seconds(1000)};

class FakeView : public ShakeView {
public:
    void SetTimerEnabled(bool) override {}
    void SetTimerInterval(unsigned) override {}
    void SetStatusText(std::string_view) override {}
    void SetLevelText(std::string_view) override {}
    void Close() override {}
    void AppendLogLine(std::string_view line) override { log.emplace_back(line); }
    void SetWeaponShown(size_t, bool) override {}
    void SetEffectShown(ShownEffect effect, bool shown) override {
        (effect == ShownEffect::kEngine ? engineShown : gearShown) = shown;
    }
    bool engineShown = false;
    bool gearShown = false;
    std::vector<std::string> log;
};

// The rpm's rule: level × rpm ÷ EngineRpm, rounded, at most the level; below 2 stopped.
TEST(EngineLevelTest, RpmToLevel) {
    struct Row {
        double rpm;
        EngineRumble rumble;
        std::optional<int32_t> level;
    };
    const EngineRumble standard{9, 50, 3000};
    const EngineRumble jet{9, 80, 8700};
    const std::vector<Row> rows = {
        {0, standard, std::nullopt},   // off
        {59, standard, std::nullopt},  // 0.98: below 2
        {89, standard, std::nullopt},  // 1.48 rounds to 1
        {90, standard, 2},             // 1.5 rounds to 2: plays
        {600, standard, 10},           // idle
        {2450, standard, 41},          // 40.83
        {3000, standard, 50},          // full
        {4500, standard, 50},          // above EngineRpm: at most the level
        {1e30, standard, 50},          // absurd, still the level
        {8700, jet, 80},               // a jet's full rpm
        {4350, jet, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rpm);
        EXPECT_EQ(EngineLevel(row.rpm, row.rumble), row.level);
    }
}

// The fastest engine among those asked for; what does not read as an rpm counts as left out.
TEST(EngineLevelTest, FastestEngineAndBadAnswers) {
    struct Row {
        std::string reply;
        size_t engines;
        std::optional<double> rpm;
    };
    const std::vector<Row> rows = {
        {"A/28\\1/64\\0\\2450.0", 1, 2450},
        {"A/28\\2/64\\0\\1200.0/64\\1\\2400.0", 2, 2400},  // two: the faster
        {"A/28\\2/64\\0\\2400.0/64\\1\\1200.0", 2, 2400},
        {"A/28\\2/64\\0\\2400.0/64\\1\\2500.0", 1, 2400},  // engine 1 not asked for
        {"A/64\\1\\2500.0", 2, 2500},                      // engine 0 left out
        {"A/64\\0\\5.0E-4", 1, 5.0e-4},                    // as Java writes a small float
        {"A/28\\1", 1, std::nullopt},                      // left out
        {"A/54\\0.2/180\\0/182\\0", 1, std::nullopt},      // online: no instrument key
        {"A/64\\0\\", 1, std::nullopt},                    // empty
        {"A/64\\0\\abc", 1, std::nullopt},
        {"A/64\\0\\-5.0", 1, std::nullopt},  // negative
        {"A/64\\0\\NaN", 1, std::nullopt},
        {"A/64\\0\\Infinity", 1, std::nullopt},
        {"A/64\\0\\1.2.3", 1, std::nullopt},
        {"A/64\\0\\abc/64\\1\\800.0", 2, 800},  // a bad one beside a good one
        {"A/64\\2450.0", 1, std::nullopt},      // no index: not engine 0's
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        EXPECT_EQ(FastestRpm(row.reply, row.engines), row.rpm);
    }
}

TEST(EngineLevelTest, EngineCount) {
    struct Row {
        std::string reply;
        std::optional<size_t> count;
    };
    const std::vector<Row> rows = {
        {"A/28\\1", 1},
        {"A/28\\2/64\\0\\0.0", 2},
        {"A/28\\8", 8},
        {"A/28\\9", std::nullopt},
        {"A/28\\0", std::nullopt},
        {"A/28\\-1", std::nullopt},
        {"A/28\\2.5", std::nullopt},
        {"A/28\\", std::nullopt},
        {"A/64\\0\\0.0", std::nullopt},
        {"A/28\\123456789012345678901234567890", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        EXPECT_EQ(EngineCount(row.reply), row.count);
    }
}

// The gear's motion: a leg moves when both answers give it at different positions.
TEST(GearMotionTest, MovedTable) {
    struct Row {
        std::string name;
        std::string before;
        std::string now;
        bool moved;
    };
    const std::vector<Row> rows = {
        {"standing down", "A/56\\1.0/58\\1.0/60\\1.0", "A/56\\1.0/58\\1.0/60\\1.0", false},
        {"standing up", "A/56\\0.0/58\\0.0/60\\0.0", "A/56\\0.0/58\\0.0/60\\0.0", false},
        {"all moving", "A/56\\1.0/58\\1.0/60\\1.0", "A/56\\0.9/58\\0.9/60\\0.95", true},
        {"one leg moving", "A/56\\0.5/58\\1.0/60\\1.0", "A/56\\0.5/58\\0.9/60\\1.0", true},
        {"a leg left out", "A/56\\0.5/58\\1.0/60\\1.0", "A/56\\0.5/60\\1.0", false},
        {"left out, others moving", "A/56\\0.5/58\\1.0/60\\1.0", "A/56\\0.4/60\\1.0", true},
        {"a leg back after being left out", "A/56\\0.5/60\\1.0", "A/56\\0.5/58\\0.2/60\\1.0",
         false},
        {"all left out", "A/56\\0.5/58\\1.0/60\\1.0", "A/54\\0.1", false},
        {"a bad value", "A/56\\0.5/58\\1.0/60\\1.0", "A/56\\x/58\\1.0/60\\1.0", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GearMoved(ReadGearLegs(row.before), ReadGearLegs(row.now)), row.moved);
    }
}

class ReadingEffectsTest : public ::testing::Test {
protected:
    ReadingEffectsTest() {
        output.SetCape(&cape);
        output.AddEffect(engine.Output());
        output.AddEffect(gear.Output());
    }
    Calls Take() { return std::exchange(cape.calls, {}); }

    testing::RecordingCape cape;
    FakeView view;
    CapeOutput output;
    EngineEffect engine{output, view};
    GearEffect gear{output, view};
};

// The rumble through a flight, a reply a row: played from 2 (play, then the level), each
// change of level one call, stopped when the engines stop or their rpm is left out.
TEST_F(ReadingEffectsTest, TheRumbleFollowsTheFastestEngine) {
    engine.TurnOn({9, 50, 3000});
    EXPECT_EQ(engine.Keys(), (std::vector<std::string>{"28", "64\\0"}));
    struct Row {
        std::string reply;
        Calls calls;
        bool keysChanged = false;
    };
    const std::vector<Row> rows = {
        {"A/28\\2/64\\0\\0.0", {}, true},  // off; two engines from now on
        {"A/28\\2/64\\0\\0.0/64\\1\\0.0", {}},
        {"A/28\\2/64\\0\\600.0/64\\1\\0.0", {"play 9 -1", "level 9 10"}},  // one at idle
        {"A/28\\2/64\\0\\600.0/64\\1\\610.0", {}},                         // 10 again
        {"A/28\\2/64\\0\\3000.0/64\\1\\2900.0", {"level 9 50"}},           // full
        {"A/28\\2/64\\0\\3300.0/64\\1\\3300.0", {}},                       // above: 50
        {"A/28\\2/64\\0\\1500.0/64\\1\\2700.0", {"level 9 45"}},
        {"A/28\\2/64\\0\\0.0/64\\1\\0.0", {"stop 9"}},  // stopped
        {"A/28\\2/64\\0\\600.0/64\\1\\0.0", {"play 9 -1", "level 9 10"}},
        {"A/28\\2/180\\0", {"stop 9"}},  // online: rpm left out
        {"A/28\\2/180\\0", {}},
        {"A/28\\2/64\\0\\abc/64\\1\\x", {}},  // bad answers: nothing plays
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        EXPECT_EQ(engine.Follow(row.reply), row.keysChanged);
        EXPECT_EQ(Take(), row.calls);
        EXPECT_EQ(view.engineShown, engine.Level().has_value());
    }
    EXPECT_EQ(engine.Keys(), (std::vector<std::string>{"28", "64\\0", "64\\1"}));
}

// The gear through its travel, a reply a row at its time: plays while a leg moves, stops once
// none has moved for 250 ms; the time check between answers stops it too.
TEST_F(ReadingEffectsTest, TheGearPlaysWhileALegMoves) {
    gear.TurnOn({11, 60});
    struct Row {
        long ms;
        std::string reply;  // empty: the time check alone
        Calls calls;
    };
    const std::vector<Row> rows = {
        {0, "A/56\\1.0/58\\1.0/60\\1.0", {}},   // down, no answer before it
        {50, "A/56\\1.0/58\\1.0/60\\1.0", {}},  // standing
        {100, "A/56\\0.98/58\\0.98/60\\0.99", {"play 11 -1", "level 11 60"}},  // moving
        {150, "A/56\\0.96/58\\0.96/60\\0.98", {}},
        {200, "A/56\\0.0/58\\0.96/60\\0.98", {}},  // left leg still travelling
        {250, "A/56\\0.0/58\\0.96/60\\0.98", {}},
        {449, "A/56\\0.0/58\\0.96/60\\0.98", {}},
        {450, "A/56\\0.0/58\\0.96/60\\0.98", {"stop 11"}},           // stopping: 250 ms still
        {500, "A/56\\0.1/60\\0.98", {"play 11 -1", "level 11 60"}},  // a leg left out
        {749, "", {}},
        {750, "", {"stop 11"}},  // the time check between answers
        {800, "A/56\\0.2/58\\0.96/60\\0.98", {"play 11 -1", "level 11 60"}},
        {850, "A/54\\0.1/180\\0", {"stop 11"}},    // online: every leg left out, at once
        {900, "A/56\\0.3/58\\0.96/60\\0.98", {}},  // nothing to compare with yet
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ms);
        const TimePoint at = kStart + milliseconds(row.ms);
        if (row.reply.empty()) {
            gear.CheckStill(at);
        } else {
            gear.Follow(row.reply, at);
        }
        EXPECT_EQ(Take(), row.calls);
        EXPECT_EQ(view.gearShown, gear.Playing());
    }
}

TEST_F(ReadingEffectsTest, AFixedGearNeverPlays) {
    gear.TurnOn({11, 60});
    for (int i = 0; i < 40; ++i) {
        gear.Follow("A/56\\1.0/58\\1.0/60\\1.0", kStart + milliseconds(50 * i));
    }
    EXPECT_EQ(Take(), Calls{});
}

// Off, neither asks for anything nor calls the cape, whatever the reply.
TEST_F(ReadingEffectsTest, OffTheyDoNothing) {
    EXPECT_TRUE(engine.Keys().empty());
    EXPECT_FALSE(engine.Follow("A/28\\2/64\\0\\3000.0"));
    gear.Follow("A/56\\1.0", kStart);
    gear.Follow("A/56\\0.5", kStart + milliseconds(50));
    EXPECT_EQ(Take(), Calls{});
}

// The game's pause stops both once and holds them still; its end plays what they want then.
TEST_F(ReadingEffectsTest, ThePauseHoldsThemAndItsEndReplaysThem) {
    engine.TurnOn({9, 50, 3000});
    gear.TurnOn({11, 60});
    engine.Follow("A/64\\0\\600.0");
    gear.Follow("A/56\\1.0", kStart);
    gear.Follow("A/56\\0.9", kStart + milliseconds(50));
    Take();
    output.Hold(HoldReason::kGamePaused);
    EXPECT_EQ(Take(), (Calls{"stop 9", "stop 11"}));
    engine.Follow("A/64\\0\\3000.0");
    gear.Follow("A/56\\0.9", kStart + milliseconds(400));  // stood: stops, held
    EXPECT_EQ(Take(), Calls{});
    output.Release(HoldReason::kGamePaused);
    EXPECT_EQ(Take(), (Calls{"play 9 -1", "level 9 50"}));
}

// The controller with both on: the request, the engines' count, silence, the test's list.
class EngineGearControllerTest : public ::testing::Test {
protected:
    class Link : public DatagramLink {
    public:
        void Send(std::string_view datagram) override { sent.emplace_back(datagram); }
        std::vector<std::string> sent;
    };
    EngineGearControllerTest() { controller.SetCape(&cape, 7); }
    void Answer(std::string reply) {
        now += milliseconds(20);
        controller.OnArrival({{std::move(reply)}, false}, now);
    }
    void Tick() {
        now += milliseconds(30);
        controller.Timer1Timer(now);
    }
    Calls Take() { return std::exchange(cape.calls, {}); }

    TimePoint now = kStart;
    Link link;
    FakeView view;
    testing::RecordingCape cape;
    ShakeController controller{link, view, [this] { return now; }};
};

TEST_F(EngineGearControllerTest, TheRequestAsksForTheirKeysOnlyWhenOn) {
    EXPECT_EQ(controller.Request(), "/54/180/182");
    controller.SetEngine({9, 50, 3000});
    EXPECT_EQ(controller.Request(), "/54/180/182/28/64\\0");
    controller.SetGear({11, 60});
    EXPECT_EQ(controller.Request(), "/54/180/182/28/64\\0/56/58/60");
    Tick();
    // The answer names two engines: the next request asks for both, and the pending entry is
    // the new text, cleared by the next answer.
    Answer("A/54\\0.00/180\\0/182\\0/28\\2/64\\0\\0.0/56\\1.0/58\\1.0/60\\1.0");
    EXPECT_EQ(controller.Request(), "/54/180/182/28/64\\0/64\\1/56/58/60");
    Tick();
    EXPECT_EQ(link.sent.back(), "R/54/180/182/28/64\\0/64\\1/56/58/60");
    EXPECT_EQ(link.sent.back().size(), 34u);  // with one engine, 29
    EXPECT_EQ(controller.State().FPendingRequests,
              RequestList{"/54/180/182/28/64\\0/64\\1/56/58/60"});
}

// Silence stops both; a reply without their keys (online) stops them and plays nothing, and
// still answers: the poll stays fast.
TEST_F(EngineGearControllerTest, SilenceAndOnlineStopThem) {
    controller.SetCape(&cape, 7);
    controller.SetEngine({9, 50, 3000});
    controller.SetGear({11, 60});
    Tick();
    Answer("A/54\\0.00/28\\1/64\\0\\3000.0/56\\1.0");
    Tick();
    Answer("A/54\\0.00/28\\1/64\\0\\3000.0/56\\0.9");
    EXPECT_EQ(Take(), (Calls{"stop 7", "play 9 -1", "level 9 50", "play 11 -1", "level 11 60"}));
    Tick();
    now += milliseconds(200);
    controller.OnWaitEnd(now);
    EXPECT_EQ(Take(), (Calls{"stop 7", "stop 9", "stop 11"}));
    EXPECT_EQ(controller.State().rate, PollRate::kSlow);

    Tick();
    Answer("A/28\\1/180\\0/182\\0");  // online: no instrument key
    EXPECT_EQ(Take(), Calls{});
    EXPECT_EQ(controller.State().rate, PollRate::kFast);
    EXPECT_TRUE(controller.State().FPendingRequests.empty());
    EXPECT_TRUE(view.log.empty());
}

TEST_F(EngineGearControllerTest, TheTestPlaysEachForItsSecondAndTheCloseStopsThem) {
    controller.SetEngine({9, 40, 3000});
    controller.SetGear({11, 60});
    const std::optional<std::string> line = controller.StartCapeTest(now);
    EXPECT_EQ(line, "Test: shake, engine, gear");
    EXPECT_EQ(Take(), (Calls{"play 7 -1", "level 7 50"}));
    now += milliseconds(1000);
    controller.CapeTestTimer(now);
    EXPECT_EQ(Take(), (Calls{"stop 7", "play 9 -1", "level 9 40"}));
    now += milliseconds(1000);
    controller.CapeTestTimer(now);
    EXPECT_EQ(Take(), (Calls{"stop 9", "play 11 -1", "level 11 60"}));
    now += milliseconds(1000);
    controller.CapeTestTimer(now);
    EXPECT_EQ(Take(), (Calls{"stop 11"}));

    Tick();
    Answer("A/54\\0.00/28\\1/64\\0\\600.0/56\\1.0");
    Take();
    controller.Shutdown();
    controller.StopHeldGuns();
    EXPECT_EQ(Take(), (Calls{"stop 9"}));
}

// A cape that is not there at start: once found, every effect is made afresh (the rumble and the
// gear too, tracked like the guns) and played as the simulator says then.
class ReturningSdk : public CapeSdk {
public:
    int32_t Open(int32_t& status) override { return status = 0; }
    int32_t Version(uint32_t& version) override { return static_cast<int32_t>(version = 0); }
    int32_t CreateEffect(int32_t& effect) override {
        effect = next++;
        return 0;
    }
    int32_t LoadEffect(int32_t, const std::wstring&) override { return 0; }
    int32_t PlayEffect(int32_t effect, int32_t) override {
        return Call("play " + std::to_string(effect));
    }
    int32_t StopEffect(int32_t effect) override { return Call("stop " + std::to_string(effect)); }
    int32_t SetEffectLevel(int32_t effect, int32_t level) override {
        return Call("level " + std::to_string(effect) + " " + std::to_string(level));
    }
    int32_t Close() override { return 0; }
    Calls calls;
    int32_t next = 20;

private:
    int32_t Call(std::string call) {
        calls.push_back(std::move(call));
        return 0;
    }
};

TEST_F(EngineGearControllerTest, ACapeFoundAgainPlaysThemAsTheSimulatorSays) {
    ReturningSdk sdk;
    std::vector<std::string> log;
    CapeKeeper keeper(
        sdk, [&](std::string_view line) { log.emplace_back(line); }, [this] { return now; });
    keeper.AwaitCape();
    const int32_t shake = keeper.AwaitEffect(L"shake.qve");
    const int32_t rumble = keeper.AwaitEffect(L"engine.qve", EffectName{"Engine", "EngineEff"});
    const int32_t gear = keeper.AwaitEffect(L"gear.qve", EffectName{"Gear", "GearEff"});
    controller.SetCape(&keeper, shake, &keeper);
    controller.SetEngine({rumble, 50, 3000});
    controller.SetGear({gear, 60});
    Tick();
    Answer("A/54\\0.00/28\\1/64\\0\\3000.0/56\\1.0");
    Tick();
    Answer("A/54\\0.00/28\\1/64\\0\\3000.0/56\\0.9");
    EXPECT_EQ(sdk.calls, Calls{}) << "no cape yet";
    now += kFirstRetry;
    controller.Timer1Timer(now);
    // Made in their order (shake 20, engine 21, gear 22); the gear has stood since: stopped.
    EXPECT_EQ(sdk.calls, (Calls{"play 21", "level 21 50"}));
    EXPECT_EQ(controller.EngineLevelNow(), 50);
    EXPECT_EQ(log, std::vector<std::string>{"SDK ver: 0.0"}) << "no effect failed";
}

TEST(EffectNameTest, AFailedCallNamesTheEffectAndItsSetting) {
    EXPECT_EQ(EffectCallFailedLine({"Engine", "EngineEff"}, "qvCreateEffect",
                                   static_cast<int32_t>(0x80004005)),
              "Engine off (EngineEff): qvCreateEffect 0x80004005");
    EXPECT_EQ(WeaponCallFailedLine(1, "qvLoadEffectFromFile", static_cast<int32_t>(0x80004005)),
              "Weapon 1 off (Weapon1Eff): qvLoadEffectFromFile 0x80004005");
}

}  // namespace
}  // namespace tremblet

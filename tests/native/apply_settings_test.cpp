// The settings dialog's values applied while the program runs, the test of one effect, and the
// status line that says what the cape is doing: the controller over the keeper and a fake SDK,
// so that every SDK call (files loaded, effects made) is seen.
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cape/CapeKeeper.h"
#include "link/ShakeController.h"
#include "tests/FakeCapeSdk.h"

namespace tremblet {
namespace {

using Lines = std::vector<std::string>;
using std::chrono::milliseconds;
using testing::FakeSdk;
using testing::kFail;
using testing::kNotConnected;

// Keeps a copy of each datagram, since the view handed to Send need not outlive the call. The
// tests read sent.back(), which is the request of the latest poll that sent one.
class RecordingLink : public DatagramLink {
public:
    void Send(std::string_view datagram) override { sent.emplace_back(datagram); }
    std::vector<std::string> sent;
};

// Stands in for the window: it stores the status, the timer interval, the weapon marks and the
// log, and drops the calls these tests do not look at. The last value wins for the status and the
// interval, so a test sees where they ended and not the steps between.
class RecordingView : public ShakeView {
public:
    void SetStatusText(std::string_view text) override { status = text; }
    void SetLevelText(std::string_view) override {}
    void SetTimerEnabled(bool) override {}
    void SetTimerInterval(unsigned ms) override { interval = ms; }
    void Close() override {}
    // at() throws for an index of kWeaponCount or more, so a wrong weapon number from the
    // controller ends the test instead of writing past the array.
    void SetWeaponShown(size_t weapon, bool shown) override { weaponShown.at(weapon) = shown; }
    void AppendLogLine(std::string_view line) override { log.emplace_back(line); }
    std::string status;
    // Starts at the fast interval, so a test that reads it before the controller has set a timer
    // sees kFastInterval and not 0.
    unsigned interval = kFastInterval;
    std::array<bool, kWeaponCount> weaponShown{};
    Lines log;
};

// Builds an answer with the three keys of the default request, in its order: Reply("0.30", true)
// gives A/54\0.30/180\1/182\0. The shake is passed as text so that a test fixes the exact digits,
// and further keys can be appended to the result, as the pause test does with its clock.
std::string Reply(std::string_view shake, bool trigger0 = false, bool trigger1 = false) {
    return "A/54\\" + std::string(shake) + "/180\\" + (trigger0 ? "1" : "0") + "/182\\" +
           (trigger1 ? "1" : "0");
}

// The cape as start-up leaves it: open with the shake as effect 1 and weapon 0 as effect 2 at
// level 80; or not there yet, both awaited.
enum class CapeAtStart { kOpen, kAbsent };

// Wires a real keeper and a real controller to the fakes above and gives both one clock, ms, which
// stands still until a helper or a test moves it. A test applies settings or feeds replies, then
// compares the SDK calls taken with TakeCalls.
class Rig {
public:
    // With the cape open, effects 1 and 2 are only reported to the keeper, so no SDK call is made
    // for them here, and the shake counts as playing: the first reply brings a level call with no
    // play call before it. With the cape absent, the handles are those AwaitEffect gives out
    // before any effect exists.
    explicit Rig(CapeAtStart start = CapeAtStart::kOpen) {
        if (start == CapeAtStart::kOpen) {
            keeper.Track(1, L"shake.qve");
            keeper.Track(2, L"gun0.qve", 0);
            shake = 1;
            gun0 = 2;
        } else {
            keeper.AwaitCape();
            shake = keeper.AwaitEffect(L"shake.qve");
            gun0 = keeper.AwaitEffect(L"gun0.qve", 0);
        }
        // The keeper is passed twice, once as the cape to play on and once as the keeper. The
        // weapon is set after it, with the level 80 that Started() repeats.
        controller.SetCape(&keeper, shake, &keeper);
        controller.SetWeapon(0, {gun0, 80});
    }

    // The settings the program started with.
    static PilotSettings Started() {
        // Must agree with the constructor: same files, same level 80 for weapon 0. ApplySettings
        // acts on differences, so a mismatch here would add loads or level calls to the
        // expectations of nearly every test below.
        PilotSettings settings;
        settings.shake.file = L"shake.qve";
        settings.weapons[0] = {L"gun0.qve", 80};
        return settings;
    }

    // One poll: the tick at now, its answer 1 ms later; the next one 50 ms on.
    void Answer(const std::string& reply) {
        // The tick sends the request and the arrival answers it, so the order matters. The false
        // marks a good read; the status tests pass no datagram and true for a failed one. Since ms
        // moves on only after both, the keeper's clock shows the tick's time during the whole
        // poll.
        controller.Timer1Timer(At(ms));
        controller.OnArrival({{reply}, false}, At(ms + 1));
        ms += 50;
    }
    // A tick with no answer, its wait ended at its deadline.
    void Silence() {
        controller.Timer1Timer(At(ms));
        // The deadline is asked for after the tick, because the tick is what starts the wait. The
        // wait is then ended at exactly that time, with no need to know its length here.
        if (const auto deadline = controller.Deadline()) {
            controller.OnWaitEnd(*deadline);
        }
        ms += 50;
    }
    // Applies at the time of the next poll, as ms has already moved on past the last one. The
    // result holds a line for each effect the SDK refused, and is empty when all went well.
    Lines Apply(const PilotSettings& settings) {
        return controller.ApplySettings(settings, At(ms));
    }
    // Empties the record as it returns it, so each comparison covers just the calls made since the
    // previous one. A call left untaken turns up in the next expectation.
    Lines TakeCalls() { return std::exchange(sdk.calls, {}); }
    // The cape refuses a level as a cape that is gone does.
    void Lose() {
        // The loss is noticed through a level call, so the reply must change the level: 0.55 does
        // so after a fresh start or after 0.30, but would make no call if 0.55 were already set.
        // The refusal is cleared right after, so that a later reopening can succeed.
        sdk.results["qvSetEffectLevel"] = kNotConnected;
        Answer(Reply("0.55"));
        sdk.results.clear();
        // A failed ASSERT leaves just this helper, not the test that called it, so the caller's
        // own checks would still run.
        ASSERT_EQ(keeper.GetState(), CapeKeeper::State::kLost);
        TakeCalls();
    }
    static TimePoint At(long ms) { return TimePoint{} + milliseconds(ms); }

    // Declared before the objects whose clocks read it. The order of the members matters further
    // down too: the keeper refers to sdk and keeperLog, the controller to link and view, and these
    // must be built before and destroyed after the objects that use them.
    long ms = 0;
    FakeSdk sdk;
    // The keeper's own lines are kept apart from the view's log, so a test of the log compares
    // only what the controller wrote there.
    Lines keeperLog;
    CapeKeeper keeper{sdk, [this](std::string_view line) { keeperLog.emplace_back(line); },
                      [this] { return At(ms); }};
    RecordingLink link;
    RecordingView view;
    ShakeController controller{link, view, [this] { return At(ms); }};
    int32_t shake = 0;
    int32_t gun0 = 0;
};

TEST(ApplySettings, NothingChangedMakesNoCall) {
    Rig rig;
    rig.Answer(Reply("0.30", true));
    rig.TakeCalls();
    // Copied into a string of its own before the settings are applied, so the later comparison is
    // with the old text whatever the controller does to its request.
    const std::string request(rig.controller.Request());
    EXPECT_EQ(rig.Apply(Rig::Started()), Lines{});
    EXPECT_EQ(rig.TakeCalls(), Lines{});
    EXPECT_EQ(rig.controller.Request(), request);
    EXPECT_EQ(rig.controller.IntervalOf(PollRate::kFast), kFastInterval);
    rig.Answer(Reply("0.30", true));
    EXPECT_EQ(rig.TakeCalls(), Lines{}) << "and the same reply still makes none";
}

// The gain is a percentage on the level last reported: 0.30 is 30, and at 200 it becomes 60.
// Applying it must act on a shake that plays without waiting for a reply, but must not wake one
// that is paused.
TEST(ApplySettings, TheGainScalesAPlayingShakeAtOnceAndTheNextLevels) {
    struct Row {
        const char* name;
        const char* value;  // what the simulator said last
        int32_t gain;
        Lines calls;  // at once
        uint32_t lastLevel;
        EffectState state;
    };
    // At 101 the level is 30.3, rounded to 30, so there is nothing to send. At 10 the reply 0.10
    // comes to 1, which pauses the shake; a pause leaves FLastLevel at the last level sent, hence
    // 10 and not 1. In the last row nothing but the pause has happened, so it is still 0 and the
    // gain of 400 plays nothing.
    const Row rows[] = {
        {"playing, doubled", "0.30", 200, {"qvSetEffectLevel 1 60"}, 60, EffectState::kPlaying},
        {"playing, the same level once rounded", "0.30", 101, {}, 30, EffectState::kPlaying},
        {"playing, scaled to 1: paused", "0.10", 10, {"qvStopEffect 1"}, 10, EffectState::kPaused},
        {"paused at level 1: the next reply decides", "0.01", 400, {}, 0, EffectState::kPaused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.Answer(Reply(row.value));
        rig.TakeCalls();
        PilotSettings settings = Rig::Started();
        settings.shake.level = row.gain;
        EXPECT_EQ(rig.Apply(settings), Lines{});
        EXPECT_EQ(rig.TakeCalls(), row.calls);
        EXPECT_EQ(rig.controller.State().FLastLevel, row.lastLevel);
        EXPECT_EQ(rig.controller.State().effect, row.state);
    }
    // A second rig that has had no reply yet: the gain is in place before the first level, so 0.40
    // goes out as 80 in one call, not as 40 and then 80.
    Rig rig;
    PilotSettings settings = Rig::Started();
    settings.shake.level = 200;
    rig.Apply(settings);
    rig.Answer(Reply("0.40"));
    EXPECT_EQ(rig.TakeCalls(), Lines{"qvSetEffectLevel 1 80"}) << "the next level at the gain";
}

TEST(ApplySettings, AWeaponsLevelHeldAtOnceAndAtItsNextTrigger) {
    Rig rig;
    rig.Answer(Reply("0.30", true));
    rig.TakeCalls();
    PilotSettings settings = Rig::Started();
    settings.weapons[0].level = 40;
    EXPECT_EQ(rig.Apply(settings), Lines{});
    EXPECT_EQ(rig.TakeCalls(), Lines{"qvSetEffectLevel 2 40"});
    // Releasing and pressing again shows that the new level was kept, not just sent once. The
    // shake stays at 0.30 in both replies, so no call of effect 1 mixes with those of the weapon.
    rig.Answer(Reply("0.30", false));
    rig.Answer(Reply("0.30", true));
    EXPECT_EQ(rig.TakeCalls(),
              (Lines{"qvStopEffect 2", "qvPlayEffect 2 -1", "qvSetEffectLevel 2 40"}));
}

TEST(ApplySettings, FilesLoadedEffectsMadeAndTurnedOff) {
    // Each row starts from Started(), changes one effect and may let one SDK method fail while the
    // settings are applied. It then tells what is called at once, what is reported, and what the
    // triggers do afterwards.
    struct Row {
        const char* name;
        bool held0;  // weapon 0's trigger held when applied
        std::function<void(PilotSettings&)> change;
        const char* refused;  // the SDK method that fails, or none
        Lines calls;          // at once
        Lines lines;
        Lines triggered;   // both triggers pressed after a release
        bool off = false;  // the effect refused is off, and tried afresh when applied again
    };
    // What pressing both triggers brings when weapon 0 is on and weapon 1 is off: effect 2 at its
    // level 80, and nothing for the second trigger.
    const Lines bothPlay = {"qvPlayEffect 2 -1", "qvSetEffectLevel 2 80"};
    const Row rows[] = {
        {"weapon 0's file",
         false,
         [](PilotSettings& s) { s.weapons[0].file = L"cannon.qve"; },
         nullptr,
         {"qvLoadEffectFromFile 2 cannon.qve"},
         {},
         bothPlay},
        {"weapon 0's file while it fires: on from the new file at once",
         true,
         [](PilotSettings& s) { s.weapons[0].file = L"cannon.qve"; },
         nullptr,
         {"qvLoadEffectFromFile 2 cannon.qve", "qvPlayEffect 2 -1", "qvSetEffectLevel 2 80"},
         {},
         bothPlay},
        {"the shake's file, while it plays",
         false,
         [](PilotSettings& s) { s.shake.file = L"buffet.qve"; },
         nullptr,
         {"qvLoadEffectFromFile 1 buffet.qve", "qvPlayEffect 1 -1", "qvSetEffectLevel 1 30"},
         {},
         bothPlay},
        {"weapon 1 turned on: made, loaded, then played by its trigger",
         false,
         [](PilotSettings& s) {
             s.weapons[1] = {L"gun1.qve", 60};
         },
         nullptr,
         {"qvCreateEffect -> 10", "qvLoadEffectFromFile 10 gun1.qve"},
         {},
         {"qvPlayEffect 2 -1", "qvSetEffectLevel 2 80", "qvPlayEffect 10 -1",
          "qvSetEffectLevel 10 60"}},
        {"weapon 0 turned off while it fires: stopped, and its trigger plays nothing",
         true,
         [](PilotSettings& s) { s.weapons[0].file.clear(); },
         nullptr,
         {"qvStopEffect 2"},
         {},
         {}},
        {"weapon 0's file refused: a line, and off",
         false,
         [](PilotSettings& s) { s.weapons[0].file = L"broken.qve"; },
         "qvLoadEffectFromFile",
         {"qvLoadEffectFromFile 2 broken.qve"},
         {"Weapon 0: qvLoadEffectFromFile failed, result 0x80004005 (Weapon0Eff)"},
         {},
         true},
        {"weapon 1 not made: a line, and off",
         false,
         [](PilotSettings& s) {
             s.weapons[1] = {L"gun1.qve", 60};
         },
         "qvCreateEffect",
         {"qvCreateEffect"},
         {"Weapon 1: qvCreateEffect failed, result 0x80004005 (Weapon1Eff)"},
         bothPlay,
         true},
        {"the shake's file refused: a line, and played all the same",
         false,
         [](PilotSettings& s) { s.shake.file = L"broken.qve"; },
         "qvLoadEffectFromFile",
         {"qvLoadEffectFromFile 1 broken.qve"},
         {"Shake: qvLoadEffectFromFile failed, result 0x80004005 (ShakeEff)"},
         bothPlay},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.Answer(Reply("0.30", row.held0));
        rig.TakeCalls();
        PilotSettings settings = Rig::Started();
        row.change(settings);
        if (row.refused) {
            rig.sdk.results[row.refused] = kFail;
        }
        // The refusal holds for this one Apply and is lifted before the replies that follow, so
        // missing calls on a trigger come from the effect being off and not from the SDK still
        // failing.
        EXPECT_EQ(rig.Apply(settings), row.lines);
        rig.sdk.results.clear();
        EXPECT_EQ(rig.TakeCalls(), row.calls);
        // The kind of failure decides: kFail turns down one effect and leaves the cape open, while
        // kNotConnected, used in Lose, makes the keeper take the cape for lost.
        EXPECT_EQ(rig.keeper.GetState(), CapeKeeper::State::kOpen)
            << "a refused file loses nothing";
        // A weapon turned off while it fired must not stay marked as firing in the window.
        EXPECT_FALSE(rig.view.weaponShown[0] && settings.weapons[0].file.empty());
        // Both triggers are released first, since a trigger that is merely still held is no new
        // press and would play nothing. In the rows with held0 this also stops weapon 0, and that
        // call is dropped before the press.
        rig.Answer(Reply("0.30"));
        rig.TakeCalls();
        rig.Answer(Reply("0.30", true, true));
        EXPECT_EQ(rig.TakeCalls(), row.triggered);
        // Applied again: nothing changed, nothing called; an effect whose file was refused is
        // off, and is tried afresh (its file may have been mended since). The shake keeps the
        // file it was given, as at start.
        if (row.refused) {
            rig.sdk.results[row.refused] = kFail;
        }
        EXPECT_EQ(rig.Apply(settings), row.off ? row.lines : Lines{});
        // Only the number of calls is compared: one for a refused effect that is tried again, 0
        // for the other rows.
        EXPECT_EQ(rig.TakeCalls().size(), row.off ? row.calls.size() : 0u);
    }
}

TEST(ApplySettings, AnEffectTurnedOnAgainTakesItsOldHandleWithTheNewFile) {
    Rig rig;
    PilotSettings off = Rig::Started();
    off.weapons[0].file.clear();
    // Weapon 0 is not firing, so turning it off needs no stop call. Nothing is taken here, and the
    // comparison after the second Apply therefore covers both.
    rig.Apply(off);
    PilotSettings on = Rig::Started();
    on.weapons[0].file = L"cannon.qve";
    rig.Apply(on);
    EXPECT_EQ(rig.TakeCalls(), Lines{"qvLoadEffectFromFile 2 cannon.qve"}) << "no new effect";
    rig.Answer(Reply("0.30", true));
    // The shake's level comes first because this is the rig's first reply.
    EXPECT_EQ(rig.TakeCalls(),
              (Lines{"qvSetEffectLevel 1 30", "qvPlayEffect 2 -1", "qvSetEffectLevel 2 80"}));
}

TEST(ApplySettings, TheEnginesAndTheGearTurnedOnAskForTheirKeysAndPlay) {
    Rig rig;
    rig.Answer(Reply("0.30"));
    rig.TakeCalls();
    PilotSettings settings = Rig::Started();
    settings.engine = {L"engine.qve", 50};
    settings.gear = {L"gear.qve", 60};
    EXPECT_EQ(rig.Apply(settings), Lines{});
    EXPECT_EQ(rig.TakeCalls(), (Lines{"qvCreateEffect -> 10", "qvLoadEffectFromFile 10 engine.qve",
                                      "qvCreateEffect -> 11", "qvLoadEffectFromFile 11 gear.qve"}));
    // The request grows as soon as the settings are applied, with the new keys behind the three
    // that were there.
    EXPECT_EQ(rig.controller.Request(), "/54/180/182/28/64\\0/56/58/60");
    // Answers some of the added keys and leaves out 56, 58 and 60. The engine's effect 10 starts,
    // while the gear's effect 11 is loaded but has nothing yet to play it.
    rig.Answer("A/54\\0.30/180\\0/182\\0/28\\1/64\\0\\3000");
    EXPECT_EQ(rig.TakeCalls(), (Lines{"qvPlayEffect 10 -1", "qvSetEffectLevel 10 50"}));
    // A new level and full rpm: the rumble that plays takes them at once.
    settings.engine.level = 80;
    // The last reply said 3000, half of the new full rpm, so the rumble gets 80 * 3000 / 6000 =
    // 40, with no new reply needed.
    settings.engineRpm = 6000;
    rig.Apply(settings);
    EXPECT_EQ(rig.TakeCalls(), Lines{"qvSetEffectLevel 10 40"});
    settings.engine.file.clear();
    settings.gear.file.clear();
    rig.Apply(settings);
    // One stop for two effects turned off: the gear was never played, so there is nothing to stop.
    // With both off their keys leave the request again.
    EXPECT_EQ(rig.TakeCalls(), Lines{"qvStopEffect 10"});
    EXPECT_EQ(rig.controller.Request(), "/54/180/182");
}

// Settings applied during a loss change only what the controller and keeper remember. At the
// return every effect is made anew from the latest files, under new handles, so 1 and 2 are no
// longer valid numbers for the SDK.
TEST(ApplySettings, WhileTheCapeIsLostTheNewFilesAreMadeAtItsReturn) {
    Rig rig;
    rig.Answer(Reply("0.30"));
    rig.Lose();
    PilotSettings settings = Rig::Started();
    settings.shake.level = 150;
    settings.weapons[0].file = L"cannon.qve";
    settings.weapons[1] = {L"gun1.qve", 60};
    EXPECT_EQ(rig.Apply(settings), Lines{});
    EXPECT_EQ(rig.TakeCalls(), Lines{}) << "nothing reaches a cape that is gone";
    // 55 * 150 / 100 is 82.5, rounded up to 83. It is remembered though it cannot be sent, and is
    // the level the shake gets at the return.
    EXPECT_EQ(rig.controller.State().FLastLevel, 83u) << "0.55 at 150, held back";
    // Moves past the keeper's wait between tries. The 50 ms of an ordinary poll are not enough for
    // that, as the status rows for a lost cape show.
    rig.ms += 1000;
    rig.Answer(Reply("0.55"));
    EXPECT_EQ(rig.keeper.GetState(), CapeKeeper::State::kOpen);
    EXPECT_EQ(rig.TakeCalls(), (Lines{"qvClose", "qvOpen", "qvCreateEffect -> 10",
                                      "qvLoadEffectFromFile 10 shake.qve", "qvCreateEffect -> 11",
                                      "qvLoadEffectFromFile 11 cannon.qve", "qvCreateEffect -> 12",
                                      "qvLoadEffectFromFile 12 gun1.qve", "qvPlayEffect 10 -1",
                                      "qvSetEffectLevel 10 83"}));
    // Weapon 1 was turned on during the loss and plays through effect 12, so its trigger follows
    // the handle given at the return.
    rig.Answer(Reply("0.55", false, true));
    EXPECT_EQ(rig.TakeCalls(), (Lines{"qvPlayEffect 12 -1", "qvSetEffectLevel 12 60"}));
}

TEST(ApplySettings, AnEffectTurnedOffIsNotMadeAtTheReturn) {
    Rig rig;
    rig.Lose();
    PilotSettings settings = Rig::Started();
    settings.weapons[0].file.clear();
    rig.Apply(settings);
    rig.ms += 1000;
    // Weapon 0's trigger is held in this very reply, so the missing calls show both that its
    // effect is not made and that the trigger finds nothing to play.
    rig.Answer(Reply("0.55", true));
    EXPECT_EQ(rig.TakeCalls(), (Lines{"qvClose", "qvOpen", "qvCreateEffect -> 10",
                                      "qvLoadEffectFromFile 10 shake.qve", "qvPlayEffect 10 -1",
                                      "qvSetEffectLevel 10 55"}));
}

TEST(ApplySettings, TheIntervalAndThePauseWatchFromTheNextRequest) {
    Rig rig;
    rig.Answer(Reply("0.30"));
    PilotSettings settings = Rig::Started();
    settings.pollInterval = 20;
    settings.stopWhenPaused = true;
    rig.Apply(settings);
    EXPECT_EQ(rig.view.interval, 20u) << "the timer, fast now";
    EXPECT_EQ(rig.controller.IntervalOf(PollRate::kFast), 20u);
    rig.Answer(Reply("0.30"));
    // The 20 at the end is the key of the clock watched for a pause. It has nothing to do with the
    // poll interval, which is also 20 in this test.
    EXPECT_EQ(rig.link.sent.back(), "R/54/180/182/20");
    settings.stopWhenPaused = false;
    rig.Apply(settings);
    rig.Answer(Reply("0.30"));
    EXPECT_EQ(rig.link.sent.back(), "R/54/180/182");

    // Silent: the slow poll's timer stays; the fast one is the new interval when answers come.
    Rig silent;
    // One unanswered poll is enough to bring the slow interval. Applying a new fast interval must
    // not speed up polling of a silent simulator; it takes effect with the next answer.
    silent.Silence();
    ASSERT_EQ(silent.view.interval, kSlowInterval);
    silent.Apply(settings);
    EXPECT_EQ(silent.view.interval, kSlowInterval);
    silent.Answer(Reply("0.30"));
    EXPECT_EQ(silent.view.interval, 20u);
}

// A running clock's text at ms: hours with six decimals, a new text every 3.6 ms.
std::string Clock(long ms) {
    // One unit of the sixth decimal is 3.6 ms, so polls 50 ms apart differ by about 14 units and a
    // running clock shows a new text each time. At 1000 ms the text is 12.500278.
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", 12.5 + static_cast<double>(ms) / 3'600'000);
    return text;
}

TEST(ApplySettings, StopWhenPausedTurnedOffEndsAPauseAndBringsTheCapeBack) {
    Rig rig;
    PilotSettings settings = Rig::Started();
    settings.stopWhenPaused = true;
    rig.Apply(settings);
    // Forty polls, from 0 to 1950 ms. The clock runs up to 1000 ms and then repeats one text for
    // the rest, which is what the controller takes for a pause. Shake and trigger stay the same
    // throughout, so nothing but the clock can cause it.
    while (rig.ms < 2000) {
        rig.Answer(Reply("0.35", true) + "/20\\" + Clock(std::min(rig.ms, 1000L)));
    }
    ASSERT_TRUE(rig.controller.GamePaused());
    ASSERT_EQ(rig.view.status, "Paused");
    rig.TakeCalls();
    settings.stopWhenPaused = false;
    rig.Apply(settings);
    EXPECT_FALSE(rig.controller.GamePaused());
    // The cape is brought back from the last reply, without waiting for another: the shake at 35,
    // and weapon 0 because its trigger is still held.
    EXPECT_EQ(rig.TakeCalls(), (Lines{"qvPlayEffect 1 -1", "qvSetEffectLevel 1 35",
                                      "qvPlayEffect 2 -1", "qvSetEffectLevel 2 80"}));
    EXPECT_EQ(rig.view.status, "Reading...");
    EXPECT_TRUE(rig.view.weaponShown[0]);
    // The same frozen clock is sent again. It no longer counts, so the effects play on
    // undisturbed.
    rig.Answer(Reply("0.35", true) + "/20\\" + Clock(1000));
    EXPECT_EQ(rig.link.sent.back(), "R/54/180/182");
    EXPECT_EQ(rig.TakeCalls(), Lines{}) << "the clock is no longer watched";
}

// The fake SDK calls the hook in the middle of a level call, where the controller is still at work
// on a reply. Settings applied there must be put off until that work is done, so their failures
// can no longer be returned and go to the log instead.
TEST(ApplySettings, SettingsAppliedInsideAHandlersCapeCallWaitTheirTurn) {
    Rig rig;
    rig.Answer(Reply("0.30"));
    PilotSettings settings = Rig::Started();
    settings.weapons[1] = {L"gun1.qve", 60};
    settings.shake.level = 200;
    // A marker that no Apply returns. Finding it replaced by an empty list proves that the hook
    // did run.
    Lines returned{"(not called)"};
    rig.TakeCalls();
    bool applied = false;
    rig.sdk.inside = [&](const std::string& method) {
        // The exchange lets the hook act once. The settings put off cause a level call of their
        // own, 80, which would otherwise apply them a second time.
        if (method == "qvSetEffectLevel" && !std::exchange(applied, true)) {
            rig.sdk.results["qvCreateEffect"] = kFail;
            returned = rig.Apply(settings);
            EXPECT_EQ(rig.sdk.calls.size(), 1u) << "nothing before the level call is over";
        }
    };
    rig.Answer(Reply("0.40"));
    EXPECT_EQ(returned, Lines{});
    // The reply's 40 goes out first at the old gain. The settings then follow: 0.40 at 200 is 80,
    // and the effect for weapon 1 is tried and refused.
    EXPECT_EQ(rig.TakeCalls(),
              (Lines{"qvSetEffectLevel 1 40", "qvSetEffectLevel 1 80", "qvCreateEffect"}));
    EXPECT_EQ(rig.view.log,
              Lines{"Weapon 1: qvCreateEffect failed, result 0x80004005 (Weapon1Eff)"});
}

TEST(EffectTest, OneEffectForItsSecondThenTheCapeBroughtBack) {
    struct Row {
        SettingsEffect effect;
        int32_t level;
        const char* line;
        Lines played;  // at the start
        Lines stopped;
    };
    // The level asked for is used as it is up to 100: 40 stays 40, while the shake's 200 is cut to
    // 100. At the end the shake is played again in both rows, also when weapon 0 was the one
    // tested.
    const Row rows[] = {
        {SettingsEffect::kWeapon0,
         40,
         "Test: weapon 0",
         {"qvPlayEffect 2 -1", "qvSetEffectLevel 2 40"},
         {"qvStopEffect 2"}},
        {SettingsEffect::kShake,
         200,
         "Test: shake",
         {"qvPlayEffect 1 -1", "qvSetEffectLevel 1 100"},
         {"qvStopEffect 1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        Rig rig;
        rig.Answer(Reply("0.30"));
        rig.TakeCalls();
        const TimePoint start = Rig::At(rig.ms);
        EXPECT_EQ(rig.controller.StartEffectTest(row.effect, row.level, start), row.line);
        EXPECT_EQ(rig.TakeCalls(), row.played);
        EXPECT_EQ(rig.view.status, "Testing the cape...");
        EXPECT_FALSE(rig.controller.CanTestEffect(row.effect)) << "one test at a time";
        EXPECT_FALSE(rig.controller.StartEffectTest(row.effect, row.level, start));
        // The due time is counted from the start handed in, here 50 ms after one poll, so the test
        // ends at 1050 ms.
        ASSERT_EQ(rig.controller.CapeTestDue(), start + milliseconds(1000));
        rig.Answer(Reply("0.30"));
        EXPECT_EQ(rig.view.status, "Testing the cape...") << "in place of \"Reading...\"";
        EXPECT_EQ(rig.TakeCalls(), Lines{}) << "the simulator followed, not played";
        // At(0) is the clock's epoch and its count is 0, so this sets ms to 1000. The end of the
        // test is decided by the times given to CapeTestTimer, 1049 and then 1050 ms.
        rig.ms = 1000 + Rig::At(0).time_since_epoch().count();
        rig.controller.CapeTestTimer(start + milliseconds(999));
        EXPECT_EQ(rig.TakeCalls(), Lines{}) << "nothing before its second is over";
        rig.controller.CapeTestTimer(start + milliseconds(1000));
        Lines expected = row.stopped;
        expected.insert(expected.end(), {"qvPlayEffect 1 -1", "qvSetEffectLevel 1 30"});
        EXPECT_EQ(rig.TakeCalls(), expected) << "then the shake the simulator says";
        EXPECT_FALSE(rig.controller.CapeTestDue());
        EXPECT_EQ(rig.view.status, "Reading...");
        EXPECT_TRUE(rig.controller.CanTestEffect(row.effect));
    }
}

TEST(EffectTest, CanTestEffectCases) {
    // Each row brings a fresh rig into one state and asks about one effect. An effect can be
    // tested when it has been made, the cape is open and no other test runs.
    struct Row {
        const char* name;
        std::function<void(Rig&)> before;
        SettingsEffect effect;
        bool can;
    };
    const Row rows[] = {
        {"the shake, made", [](Rig&) {}, SettingsEffect::kShake, true},
        {"weapon 0, made", [](Rig&) {}, SettingsEffect::kWeapon0, true},
        {"weapon 1, off", [](Rig&) {}, SettingsEffect::kWeapon1, false},
        {"the engine, off", [](Rig&) {}, SettingsEffect::kEngine, false},
        {"the gear, off", [](Rig&) {}, SettingsEffect::kGear, false},
        {"weapon 1, turned on",
         [](Rig& rig) {
             PilotSettings settings = Rig::Started();
             settings.weapons[1] = {L"gun1.qve", 60};
             rig.Apply(settings);
         },
         SettingsEffect::kWeapon1, true},
        {"weapon 0, turned off",
         [](Rig& rig) {
             PilotSettings settings = Rig::Started();
             settings.weapons[0].file.clear();
             rig.Apply(settings);
         },
         SettingsEffect::kWeapon0, false},
        {"\"Test the cape\" runs", [](Rig& rig) { rig.controller.StartCapeTest(Rig::At(rig.ms)); },
         SettingsEffect::kShake, false},
        {"the cape lost", [](Rig& rig) { rig.Lose(); }, SettingsEffect::kShake, false},
        {"no cape", [](Rig& rig) { rig.controller.SetCape(nullptr, std::nullopt); },
         SettingsEffect::kShake, false},
        {"closing", [](Rig& rig) { rig.controller.Shutdown(); }, SettingsEffect::kShake, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        row.before(rig);
        // Asked before the start, since a test that starts would itself turn the answer to no.
        // Both must agree: StartEffectTest returns a line exactly when CanTestEffect said yes.
        EXPECT_EQ(rig.controller.CanTestEffect(row.effect), row.can);
        EXPECT_EQ(rig.controller.StartEffectTest(row.effect, 50, Rig::At(rig.ms)).has_value(),
                  row.can);
    }
    Rig absent(CapeAtStart::kAbsent);
    EXPECT_FALSE(absent.controller.CanTestEffect(SettingsEffect::kShake)) << "not there yet";
}

TEST(StatusLine, SaysWhatTheCapeIsDoing) {
    struct Row {
        const char* name;
        CapeAtStart start;
        std::function<void(Rig&)> then;
        const char* status;
    };
    // The rows also fix which text wins when several apply: a running test stands before a failed
    // read, a failed read before a lost cape, and a lost or awaited cape before "Reading...".
    const Row rows[] = {
        {"present, answered", CapeAtStart::kOpen, [](Rig& r) { r.Answer(Reply("0.30")); },
         "Reading..."},
        {"not there yet, answered", CapeAtStart::kAbsent, [](Rig& r) { r.Answer(Reply("0.30")); },
         "Waiting for the cape..."},
        {"not there yet, nothing answered yet", CapeAtStart::kAbsent, [](Rig& r) { r.Silence(); },
         ""},
        {"lost, answered", CapeAtStart::kOpen,
         [](Rig& r) {
             r.Lose();
             r.Answer(Reply("0.30"));
         },
         "Cape lost, retrying..."},
        {"lost at the call: said at once", CapeAtStart::kOpen, [](Rig& r) { r.Lose(); },
         "Cape lost, retrying..."},
        {"lost, a failed read", CapeAtStart::kOpen,
         [](Rig& r) {
             r.Lose();
             r.controller.Timer1Timer(Rig::At(r.ms));
             r.controller.OnArrival({{}, true}, Rig::At(r.ms + 1));
         },
         "Try to read data..."},
        {"back: at the tick that found it", CapeAtStart::kOpen,
         [](Rig& r) {
             r.Lose();
             r.ms += 1000;
             // No answer is given here. The tick alone makes the keeper try again and find the
             // cape, and the status must change with it.
             r.controller.Timer1Timer(Rig::At(r.ms));
         },
         "Reading..."},
        {"found after the start", CapeAtStart::kAbsent,
         [](Rig& r) {
             r.Answer(Reply("0.30"));
             r.ms += 1000;
             r.controller.Timer1Timer(Rig::At(r.ms));
         },
         "Reading..."},
        {"testing, simulator silent", CapeAtStart::kOpen,
         [](Rig& r) {
             r.Silence();
             r.controller.StartCapeTest(Rig::At(r.ms));
         },
         "Testing the cape..."},
        {"testing, after a failed read", CapeAtStart::kOpen,
         [](Rig& r) {
             // The test is started before the failed read arrives, so the read error must not
             // replace its text.
             r.controller.StartCapeTest(Rig::At(r.ms));
             r.controller.Timer1Timer(Rig::At(r.ms));
             r.controller.OnArrival({{}, true}, Rig::At(r.ms + 1));
         },
         "Testing the cape..."},
        {"the test over", CapeAtStart::kOpen,
         [](Rig& r) {
             r.Answer(Reply("0.30"));
             r.controller.StartCapeTest(Rig::At(r.ms));
             // The timer is driven twice, 1000 and 2000 ms after the start, and the status is
             // looked at after the second, when the test is over.
             r.controller.CapeTestTimer(Rig::At(r.ms + 1000));
             r.controller.CapeTestTimer(Rig::At(r.ms + 2000));
         },
         "Reading..."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.start);
        row.then(rig);
        EXPECT_EQ(rig.view.status, row.status);
    }
}

}  // namespace
}  // namespace tremblet

// The window menu's "Test the cape": its order and timing alone, and played by the shake
// controller against a fake cape and clock, with the simulator silent and answering.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "link/CapeTest.h"
#include "link/ShakeController.h"
#include "tests/ShakeReply.h"

namespace tremblet {
namespace {

using std::chrono::milliseconds;

// The zero of every time below. Ms counts whole milliseconds from it, so an expected call can be
// written as {1500, "stop 7"}.
const TimePoint kStart{};
long Ms(TimePoint t) {
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(t - kStart).count());
}

TEST(CapeTest, EachEffectForASecondThenTheLastStopped) {
    CapeTest test;
    EXPECT_FALSE(test.Due());
    ASSERT_TRUE(test.Start({{"shake", 7, 50}, {"weapon 0", 8, 100}}, kStart));
    EXPECT_EQ(test.LogLine(), "Test: shake, weapon 0");
    EXPECT_FALSE(test.Start({{"weapon 1", 9, 60}}, kStart)) << "one test at a time";

    // The first step has nothing before it to stop. Two effects take three steps in all: play,
    // stop and play, stop.
    const CapeTestStep first = test.Advance(kStart);
    EXPECT_FALSE(first.stop);
    ASSERT_TRUE(first.play);
    EXPECT_EQ(first.play->effect, 7);
    EXPECT_EQ(first.play->level, 50);
    EXPECT_EQ(test.Due(), kStart + milliseconds(1000));

    const CapeTestStep early = test.Advance(kStart + milliseconds(999));
    EXPECT_FALSE(early.stop || early.play || early.over) << "nothing before its second is over";

    // A late timer: the next second counts from when the step ran.
    const CapeTestStep second = test.Advance(kStart + milliseconds(1030));
    // One step both stops the old effect and plays the next, so the two never overlap. The ASSERT
    // guards the dereferences that follow.
    ASSERT_TRUE(second.stop && second.play);
    EXPECT_EQ(second.stop->effect, 7);
    EXPECT_EQ(second.play->effect, 8);
    EXPECT_EQ(test.Due(), kStart + milliseconds(2030));

    const CapeTestStep last = test.Advance(kStart + milliseconds(2030));
    ASSERT_TRUE(last.stop);
    EXPECT_EQ(last.stop->effect, 8);
    EXPECT_FALSE(last.play);
    EXPECT_TRUE(last.over);
    EXPECT_FALSE(test.Running());
    EXPECT_FALSE(test.Due());
    EXPECT_TRUE(test.Start({{"weapon 1", 9, 60}}, kStart)) << "a new test once it is over";
    EXPECT_EQ(test.LogLine(), "Test: weapon 1");
}

TEST(CapeTest, NothingToPlayEndsAtOnce) {
    CapeTest test;
    // An empty list is still a started test, with a log line of its own; it is the first Advance
    // that ends it.
    ASSERT_TRUE(test.Start({}, kStart));
    EXPECT_EQ(test.LogLine(), "Test: no effect to play");
    const CapeTestStep step = test.Advance(kStart);
    EXPECT_FALSE(step.stop || step.play);
    EXPECT_TRUE(step.over);
}

// One call on the cape and the millisecond it came at. Comparing whole lists of these makes a
// right call at the wrong time fail too.
struct Call {
    long at;
    std::string call;
    bool operator==(const Call&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in Call's namespace. A
// mismatch then prints as "1500 stop 7".
void PrintTo(const Call& call, std::ostream* out) {
    *out << call.at << " " << call.call;
}

// Stamps each call with the clock as it stands when the call comes. The clock is held by
// reference, so the `now` it is given must outlive the cape.
class RecordingCape : public ShakeCape {
public:
    explicit RecordingCape(const TimePoint& now) : now_(now) {}
    void qvPlayEffect(int32_t effect, int32_t repeat) override {
        Record("play " + std::to_string(effect) + " " + std::to_string(repeat));
    }
    void qvStopEffect(int32_t effect) override { Record("stop " + std::to_string(effect)); }
    void qvSetEffectLevel(int32_t effect, int32_t level) override {
        Record("level " + std::to_string(effect) + " " + std::to_string(level));
    }
    std::vector<Call> calls;

private:
    void Record(std::string call) { calls.push_back({Ms(now_), std::move(call)}); }
    const TimePoint& now_;
};

class QuietView : public ShakeView {
public:
    explicit QuietView(const TimePoint& now) : now_(now) {}
    void SetStatusText(std::string_view) override {}
    void SetLevelText(std::string_view text) override { label7 = text; }
    // Only a change from off to on restarts the count; enabling a timer that already runs leaves
    // its next tick where it was.
    void SetTimerEnabled(bool on) override {
        if (on && !enabled) {
            timerFrom = now_;
        }
        enabled = on;
    }
    // Restarts the count even if the interval is the same: set to 1000 at 500 ms, the next tick is
    // at 1500.
    void SetTimerInterval(unsigned ms) override {
        interval = ms;
        timerFrom = now_;
    }
    void Close() override {}
    // An index of kWeaponCount or more throws from at() instead of writing past the array.
    void SetWeaponShown(size_t weapon, bool shown) override { weaponShown.at(weapon) = shown; }
    void AppendLogLine(std::string_view) override {}
    // A tick does not push the next one on by itself: `timerFrom` moves only when the interval is
    // set or the timer goes from off to on.
    TimePoint NextTick() const { return timerFrom + milliseconds(interval); }

    std::string label7;
    bool enabled = true;
    unsigned interval = kFastInterval;
    TimePoint timerFrom{};
    std::array<bool, kWeaponCount> weaponShown{};

private:
    const TimePoint& now_;
};

// A simulator that answers each request 2 ms after it, with the reply it is given, or
// stays silent.
class ScriptedLink : public DatagramLink {
public:
    // Sends nothing and only counts. RunUntil sees the count rise and delivers `reply` itself; an
    // empty `reply` is the silent simulator.
    void Send(std::string_view) override { ++sent; }
    std::optional<std::string> reply;
    int sent = 0;
};

// The window's three timers and the socket, at a 1 ms step: the poll timer, the end of the
// wait, the test's timer; an answer 2 ms after each request.
class CapeTestInTheController : public ::testing::Test {
protected:
    // The shake is effect 7, the weapons are effects 8 and 9. The gain of 200 doubles the shake's
    // level, so 50 reaches the cape as 100, while the weapons keep their 100 and 60.
    void SetUp() override {
        controller.SetCape(&cape, 7);
        controller.SetWeapon(0, {8, 100});
        controller.SetWeapon(1, {9, 60});
        controller.SetShakeGain(200);
    }

    // `ms` is a time since kStart, not a length: RunUntil(700) after RunUntil(200) runs for 500
    // ms. The step at `ms` itself is included, so a call due exactly then is still seen.
    void RunUntil(long ms) {
        while (Ms(now) < ms) {
            now += milliseconds(1);
            // The answer goes first in each step, so one that comes in the same millisecond as the
            // end of the wait still counts as arrived.
            if (answerAt && now >= *answerAt) {
                answerAt.reset();
                if (link.reply) {
                    controller.OnArrival({{*link.reply}, false}, now);
                }
            }
            // Asked afresh at each step, since any call into the controller may have moved the
            // deadline or ended it.
            if (const auto deadline = controller.Deadline(); deadline && *deadline <= now) {
                controller.OnWaitEnd(now);
            }
            if (const auto due = controller.CapeTestDue(); due && *due <= now) {
                controller.CapeTestTimer(now);
            }
            if (view.enabled && view.NextTick() <= now) {
                // A tick need not send a request, so only a rise in the count schedules an answer:
                // a poll at 50 ms is answered at 52.
                const int sent = link.sent;
                controller.Timer1Timer(now);
                if (link.sent > sent) {
                    answerAt = now + milliseconds(2);
                }
            }
        }
    }
    std::vector<Call> CallsSince(size_t from) const {
        return {cape.calls.begin() + static_cast<long>(from), cape.calls.end()};
    }

    // The order of these members matters: the cape and the view refer to `now`, and the controller
    // to the link and the view, so each is declared after what it uses.
    TimePoint now = kStart;
    std::optional<TimePoint> answerAt;
    ScriptedLink link;
    RecordingCape cape{now};
    QuietView view{now};
    ShakeController controller{link, view, [this] { return now; }};
};

TEST_F(CapeTestInTheController, SilentSimulatorEachEffectForASecondAndTheCapeStill) {
    RunUntil(500);  // silent: stopped, polled once a second
    ASSERT_EQ(view.interval, kSlowInterval);
    const size_t before = cape.calls.size();

    // The first effect is played inside StartCapeTest: its calls carry 500, while the loop's next
    // step is already 501. Three effects of a second each then end at 3500.
    EXPECT_EQ(controller.StartCapeTest(now), "Test: shake, weapon 0, weapon 1");
    RunUntil(3500);
    const std::vector<Call> expected = {
        {500, "play 7 -1"},  {500, "level 7 100"},  // 50 at a gain of 200
        {1500, "stop 7"},    {1500, "play 8 -1"},  {1500, "level 8 100"}, {2500, "stop 8"},
        {2500, "play 9 -1"}, {2500, "level 9 60"}, {3500, "stop 9"},  // and nothing brought back:
                                                                      // the simulator is silent
    };
    EXPECT_EQ(CallsSince(before), expected);
    EXPECT_FALSE(controller.CapeTestDue());
    EXPECT_GE(link.sent, 4) << "polled all the while";
}

TEST_F(CapeTestInTheController, AnsweringSimulatorIsFollowedNotPlayedThenBroughtBack) {
    link.reply = testing::ShakeReply("0.30");
    RunUntil(200);
    EXPECT_EQ(cape.calls.back(), (Call{52, "level 7 60"}));  // 0.30 at a gain of 200

    const size_t before = cape.calls.size();
    ASSERT_TRUE(controller.StartCapeTest(now));
    EXPECT_FALSE(controller.StartCapeTest(now)) << "chosen again during the test: nothing";
    RunUntil(700);
    link.reply = "A/54\\0.40/180\\1/182\\0";  // trigger 0 pressed during the test
    RunUntil(1600);
    EXPECT_TRUE(view.weaponShown[0]) << "the trigger is followed";
    EXPECT_EQ(view.label7, "Shake level: 0.40");
    EXPECT_FALSE(controller.StartCapeTest(now));
    // Started at 200, the test ends at 3200. The 0.40 that arrived during it has made no call
    // until then, and comes out as level 80 when the shake is brought back.
    RunUntil(3250);
    const std::vector<Call> expected = {
        {200, "play 7 -1"},
        {200, "level 7 100"},  //
        {1200, "stop 7"},
        {1200, "play 8 -1"},
        {1200, "level 8 100"},  //
        {2200, "stop 8"},
        {2200, "play 9 -1"},
        {2200, "level 9 60"},  //
        {3200, "stop 9"},      //
        // Brought back to what the simulator says now: the shake at 0.40, the held gun.
        {3200, "play 7 -1"},
        {3200, "level 7 80"},
        {3200, "play 8 -1"},
        {3200, "level 8 100"},
    };
    EXPECT_EQ(CallsSince(before), expected);

    // Played as ever from here on: the same values make no call, a change does.
    link.reply = "A/54\\0.45/180\\0/182\\0";
    const size_t after = cape.calls.size();
    RunUntil(3400);
    const std::vector<Call> played = CallsSince(after);
    // Only the texts are compared from here, as the times depend on where the polls fall. 0.45 at
    // a gain of 200 is 90, and the released trigger stops effect 8.
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].call, "level 7 90");
    EXPECT_EQ(played[1].call, "stop 8");
}

TEST_F(CapeTestInTheController, PausedShakeStaysStillAndTheTestCanRunAgain) {
    link.reply = testing::ShakeReply("0.004");  // scaled, still 0: paused
    RunUntil(200);
    const size_t before = cape.calls.size();
    ASSERT_TRUE(controller.StartCapeTest(now));
    RunUntil(3300);
    const std::vector<Call> calls = CallsSince(before);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), (Call{3200, "stop 9"})) << "a paused shake is not brought back";
    EXPECT_EQ(controller.StartCapeTest(now), "Test: shake, weapon 0, weapon 1");
}

TEST_F(CapeTestInTheController, NoCapeNoTestAndNothingAfterShutdown) {
    controller.SetCape(nullptr, std::nullopt);
    EXPECT_FALSE(controller.StartCapeTest(now));
    controller.SetCape(&cape, 7);
    ASSERT_TRUE(controller.StartCapeTest(now));
    RunUntil(300);
    // One effect is still playing here and two more are waiting. The count is taken before
    // Shutdown, so a call made by Shutdown itself would fail the test as well.
    const size_t before = cape.calls.size();
    controller.Shutdown();
    RunUntil(3300);
    EXPECT_EQ(cape.calls.size(), before) << "no call once the window is closing";
    EXPECT_FALSE(controller.StartCapeTest(now));
}

// ReplayCape alone: nothing while the test mutes it is checked above; here what it brings
// back with no test at all.
TEST_F(CapeTestInTheController, ReplayCapePlaysTheShakeAtItsLastLevelAndTheHeldGuns) {
    // Only the second trigger is held, so the replay brings back effect 9 and leaves effect 8
    // alone.
    link.reply = "A/54\\0.30/180\\0/182\\1";
    RunUntil(100);
    const size_t before = cape.calls.size();
    controller.ReplayCape();
    const std::vector<Call> expected = {
        {100, "play 7 -1"}, {100, "level 7 60"}, {100, "play 9 -1"}, {100, "level 9 60"}};
    EXPECT_EQ(CallsSince(before), expected);
}

}  // namespace
}  // namespace tremblet

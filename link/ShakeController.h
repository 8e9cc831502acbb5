// The poll loop, driven by three events: the poll timer's tick sends the request and opens a
// short wait for the answer; an answer is played the moment it arrives; the end of the wait
// decides whether the simulator has gone silent. The window never blocks on the network.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/CapeTest.h"
#include "link/DeviceLink.h"
#include "link/PauseDetector.h"
#include "link/ShakeLevel.h"

namespace tremblet {

using PollClock = std::chrono::steady_clock;
using TimePoint = PollClock::time_point;
// Reads the time. The window reads PollClock; tests read a clock of their own.
using Clock = std::function<TimePoint()>;

inline constexpr unsigned kFastInterval = 50;    // ms, while the simulator answers, unless
                                                 // the settings ask for less
inline constexpr unsigned kSlowInterval = 1000;  // ms, while it is silent
// A request's answer is waited for this long from its sending before the simulator counts
// as silent. A simulator's frame hitches, or a frame loop that runs behind (10-20 frames a
// second), make answers up to 100 ms late; such an answer is played the moment it comes.
inline constexpr std::chrono::milliseconds kLateAllowance{120};
// A tick that sent nothing (its request is still pending) listens this long: nothing was
// asked, so nothing can be late.
inline constexpr std::chrono::milliseconds kReplyWait{8};
inline constexpr int32_t kPlayForever = -1;  // repeat count for qvPlayEffect

// The effect calls the controller makes. Their results are not examined. A call may handle
// window messages before it returns; the controller's handlers still never run nested.
class ShakeCape {
public:
    virtual ~ShakeCape() = default;
    virtual void qvPlayEffect(int32_t effect, int32_t repeatCount) = 0;
    virtual void qvStopEffect(int32_t effect) = 0;
    virtual void qvSetEffectLevel(int32_t effect, int32_t level) = 0;
};

// The parts of the main window the controller works with.
class ShakeView {
public:
    virtual ~ShakeView() = default;
    virtual void SetStatusText(std::string_view text) = 0;  // Label10
    virtual void SetLevelText(std::string_view text) = 0;   // Label7
    virtual void SetTimerEnabled(bool enabled) = 0;
    // Takes effect at once: an enabled timer starts counting the new interval from now.
    virtual void SetTimerInterval(unsigned milliseconds) = 0;
    virtual void Close() = 0;  // asks the window to close once the handler is over
    // lbWeapon0, lbWeapon1: shown exactly while their trigger is held.
    virtual void SetWeaponShown(size_t weapon, bool shown) = 0;
    // A line (UTF-8) at the end of the window's log box.
    virtual void AppendLogLine(std::string_view line) = 0;
};

// A weapon trigger the cape plays an effect of its own for: weapon 0 follows key 180,
// weapon 1 key 182.
inline constexpr size_t kWeaponCount = 2;
inline constexpr std::array<std::string_view, kWeaponCount> kWeaponParams = {"180", "182"};

struct Weapon {
    int32_t effect = 0;  // the effect's handle
    int32_t level = 100;
};

// What one look at the socket found: the simulator's datagrams, oldest first, and whether a
// read failed (as Windows reports after a request met no listener).
struct Arrival {
    std::vector<std::string> datagrams;
    bool readFailed = false;
};

enum class PollRate {
    kFast,  // kFastInterval: the simulator answers
    kSlow,  // kSlowInterval: it is silent
};

// The effect stops in four ways: a level of 1 or less pauses it; silence, a failed read or
// send, and a reply without a value stop it. Only after a pause does qvPlayEffect restart it;
// after a stop the next level of 2 or more is passed again, even the last one.
enum class EffectState {
    kStopped,  // not started yet, or stopped for silence, a failed read or send, no value
    kPlaying,  // a level of 2 or more was the last one
    kPaused,   // stopped because the level was 1 or less (FShakePaused)
};

// Where the request stands. At most one request is outstanding: a tick that finds one sends
// nothing, and the poll it skipped is made the moment the answer comes.
//
//   exchange   deadline               an answer then                nothing by the deadline
//   idle       none                   a stray: played, timing       -
//                                     unchanged
//   listening  tick + kReplyWait      a stray: played, idle         silence, idle
//   waiting    sent + kLateAllowance  played the moment it comes,   silence, idle
//                                     idle; nothing else changes
//
// Listening is a tick that sent nothing because a reply without a value left the request
// pending: nothing is outstanding, so its wait ends in silence as any answer-less wait would.
// Silence, a failed read or a failed send stop the effect unless it is paused, remove the
// pending request and make the rate slow; a failed read or send does so at once.
enum class Exchange { kIdle, kListening, kWaiting };

struct ShakeState {
    PollRate rate = PollRate::kFast;
    EffectState effect = EffectState::kStopped;
    Exchange exchange = Exchange::kIdle;
    TimePoint sentAt{};       // when the outstanding request went out, or the listening tick ran
    bool pollDue = false;     // a tick found the request outstanding: ask when it is answered
    uint32_t FLastLevel = 0;  // the level last passed to qvSetEffectLevel
    RequestList FPendingRequests;
};

class ShakeController {
public:
    // Starts fast, stopped, idle; a test may start it elsewhere. The view's timer interval
    // must match the start's rate. The clock is read the moment a request goes out: its wait
    // starts then, whatever time the event that sent it carries.
    ShakeController(DatagramLink& link, ShakeView& view, Clock clock, ShakeState start = {})
        : link_(link), view_(view), clock_(std::move(clock)), state_(std::move(start)) {}
    ShakeController(const ShakeController&) = delete;
    ShakeController& operator=(const ShakeController&) = delete;

    // The cape object the effect calls go to (none: no cape calls), and the shake effect's
    // handle if it was created. Without one the shake's calls go to handle 0 while every
    // weapon is off, and are left out while a weapon is on: handle 0 may be a gun's effect.
    void SetCape(ShakeCape* cape, std::optional<int32_t> effect) {
        FCape = cape;
        FEffect = effect;
    }
    // The interval of the fast poll, kFastInterval unless set. The view's timer must be set
    // to it too before the first tick.
    void SetFastInterval(unsigned milliseconds) { fastInterval_ = milliseconds; }
    unsigned IntervalOf(PollRate rate) const {
        return rate == PollRate::kFast ? fastInterval_ : kSlowInterval;
    }
    // Start-up failed in a way that ends the program: the first tick closes the window.
    void RequestClose() { FCloseRequested = true; }
    // Turns a weapon on: from now on its trigger plays its effect. Off by default.
    void SetWeapon(size_t index, Weapon weapon) { weapons_.at(index) = weapon; }
    bool WeaponHeld(size_t index) const { return held_.at(index); }
    // The shake's gain in percent ("ShakeGain"): its level is scaled before the rules on the
    // level apply. The level line still shows the simulator's value.
    void SetShakeGain(int32_t gain) { shakeGain_ = gain; }

    // "Test the cape": plays each effect the program made for about a second, one after the
    // other (the shake at 50 scaled by the gain, then each weapon on at its level), each
    // stopped after its second, then brings the cape back to what the simulator says now.
    // Meanwhile the controller's own cape calls are held: values and triggers are followed
    // as ever, and played once the test is over. Returns the log line; none when a test runs
    // already, or with no cape or once shut down.
    std::optional<std::string> StartCapeTest(TimePoint now);
    // The test's timer: makes the calls that are due; a call before then changes nothing.
    void CapeTestTimer(TimePoint now);
    // When CapeTestTimer is due next; none while no test runs.
    std::optional<TimePoint> CapeTestDue() const { return capeTest_.Due(); }

    // Asks for the simulator's clock too, from the next request on, and stills the cape while
    // it stands (PauseDetector): the shake and the held guns stop once, the window says
    // "Paused", and no cape call is made until the clock moves again, when the cape is brought
    // back to what the simulator says then. Off by default.
    void StopWhenPaused() { pause_.emplace(); }
    bool GamePaused() const { return gamePaused_; }

    // Brings the cape to what the simulator says now, as last known: the shake effect played
    // at its last level if it is playing, then every held gun's effect, weapon 0 first. Goes
    // through LiveCape, so nothing after shutdown or while muted; changes no text.
    void ReplayCape();

    // The window is closing: from now on no event reaches the cape or the timer. Events held
    // back are dropped and later ones ignored; no request goes out and the timer stays off.
    // A handler that is running makes no cape call after this either, and leaves the guns'
    // triggers as they were, so that StopHeldGuns stops every gun that still plays.
    void Shutdown();
    // Stops the effect of every gun whose trigger is held and counts it released: the last
    // cape calls before the cape is closed at exit. The shake effect is left to the close.
    void StopHeldGuns();
    // True while a handler runs: a cape call inside it may be handling window messages.
    bool Handling() const { return handling_; }

    // The three events, each with the moment it came. An event that comes while another is
    // handled (a cape call handled window messages) waits until that one is over, in order.
    //
    // The poll timer's tick: closes the window if asked to, ends what is due, and sends the
    // request unless one is outstanding or pending. The timer runs again on every way out.
    void Timer1Timer(TimePoint now);
    // The simulator's datagrams, taken in as they come: the newest reply is played at once.
    void OnArrival(Arrival arrival, TimePoint now);
    // The deadline has come (or passed); a call before it changes nothing.
    void OnWaitEnd(TimePoint now);

    // When OnWaitEnd is due next; none while nothing is waited for.
    std::optional<TimePoint> Deadline() const;
    const ShakeState& State() const { return state_; }
    bool FShakePaused() const { return state_.effect == EffectState::kPaused; }

private:
    struct Event {
        enum Kind { kTick, kArrival, kWaitEnd, kCapeTest } kind;
        Arrival arrival;
        TimePoint at;
    };
    void Handle(Event event);
    void Tick(TimePoint now);
    void Arrive(const Arrival& arrival, TimePoint at);
    void EndDueWaits(TimePoint now);
    // Sends the request and starts its wait; false when the send failed, whose failure the
    // caller reports.
    bool Ask();
    void OnReply(std::string_view reply, std::string_view valueText, std::optional<double> value);
    void ApplyLevel(int32_t level, std::string_view valueText);
    void ShowLevel(std::string_view valueText);  // "Shake level: " and the value as received
    // Label7's text, kept while the game is paused (which shows "--.--") for its end.
    void SetLevelLine(std::string_view text);
    // The reply's clock: a pause found starts here, before the reply's values are followed.
    ClockChange FollowGameClock(std::string_view reply, TimePoint at);
    void EnterPause();
    void LeavePause();
    void OnSilence();
    void OnFailure();  // a failed read or send: silence, and the status says so
    void OnNoShakeValue();
    void StopForNoValue();  // "--.--", and the effect stopped unless it is paused
    void FollowTriggers(std::string_view reply);
    void ReleaseTriggers();
    bool AnyWeapon() const;
    void StopEffect();
    void SetRate(PollRate rate);
    void StepCapeTest(TimePoint at);
    // The cape, checked before every call: a call that handles window messages may see the
    // window close and the cape go. None once shut down, nor while the game is paused or the
    // cape is being tested.
    ShakeCape* LiveCape() const {
        return shutDown_ || capeTestMuted_ || gamePaused_ ? nullptr : FCape;
    }
    // The cape for the test's own calls, which the test's mute leaves through.
    ShakeCape* CapeTestCape() const { return shutDown_ ? nullptr : FCape; }
    // The request's text: the clock is asked for only to tell a pause.
    std::string_view Request() const { return pause_ ? ShakeRequestWithClock : ShakeRequest; }
    // The shake effect's handle, none when its calls are left out.
    std::optional<int32_t> ShakeEffect() const;

    DatagramLink& link_;
    ShakeView& view_;
    Clock clock_;
    ShakeCape* FCape = nullptr;
    std::optional<int32_t> FEffect;
    bool FCloseRequested = false;
    bool shutDown_ = false;
    unsigned fastInterval_ = kFastInterval;
    ShakeState state_;
    std::array<std::optional<Weapon>, kWeaponCount> weapons_;
    std::array<bool, kWeaponCount> held_{};
    // With a weapon on, replies without a shake value (online play) are answers: the shake
    // effect stops at the first of them and stays so until a value comes.
    bool shakeValueMissing_ = false;
    bool handling_ = false;
    std::deque<Event> deferred_;
    int32_t shakeGain_ = kDefaultShakeGain;
    CapeTest capeTest_;
    bool capeTestMuted_ = false;  // the test runs: the controller's own calls are held
    // With StopWhenPaused: the clock's watch, and whether the cape is held still for a pause.
    std::optional<PauseDetector> pause_;
    bool gamePaused_ = false;
    std::string levelLine_;  // the last text meant for Label7
};

}  // namespace tremblet

// The poll loop, driven by three events: the poll timer's tick sends the request and opens a
// short wait for the answer; an answer is played the moment it arrives; the end of the wait
// decides whether the simulator has gone silent. The window never blocks on the network.
//
// The controller only composes: the exchange (PollExchange) tells it replies and silences,
// each effect (ShakeEffect, WeaponEffect) reads its keys from a reply and says what it wants
// of the cape, and the cape's output (CapeOutput) makes the calls, or holds them while the
// game is paused, the cape is tested, lost or not there yet, or the program closes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cape/CapeCalls.h"
#include "cape/CapeOutput.h"
#include "link/CapeTest.h"
#include "link/DeviceLink.h"
#include "link/EngineEffect.h"
#include "link/GearEffect.h"
#include "link/PauseDetector.h"
#include "link/PilotSettings.h"
#include "link/PollExchange.h"
#include "link/ShakeEffect.h"
#include "link/ShakeLevel.h"
#include "link/ShakeView.h"
#include "link/WeaponEffect.h"

namespace tremblet {

// What the status line says of the cape in place of "Reading..." while it is not there yet or
// lost, and in place of any text while "Test the cape" or the test of one effect runs.
inline constexpr std::string_view kWaitingForCape = "Waiting for the cape...";
inline constexpr std::string_view kCapeLostRetrying = "Cape lost, retrying...";
inline constexpr std::string_view kTestingCape = "Testing the cape...";

// The poll loop's state at a glance: the exchange's and the shake's.
struct ShakeState {
    PollRate rate = PollRate::kFast;
    EffectState effect = EffectState::kStopped;
    Exchange exchange = Exchange::kIdle;
    TimePoint sentAt{};       // when the outstanding request went out, or the listening tick ran
    bool pollDue = false;     // a tick found the request outstanding: ask when it is answered
    uint32_t FLastLevel = 0;  // the level last passed to qvSetEffectLevel
    RequestList FPendingRequests;
};

class ShakeController final : private ExchangeListener {
public:
    // Starts fast, stopped, idle; a test may start it elsewhere. The view's timer interval
    // must match the start's rate. The clock is read the moment a request goes out: its wait
    // starts then, whatever time the event that sent it carries.
    ShakeController(DatagramLink& link, ShakeView& view, Clock clock, ShakeState start = {});
    ShakeController(const ShakeController&) = delete;
    ShakeController& operator=(const ShakeController&) = delete;

    // The cape object the effect calls go to (none: no cape calls), the shake effect's
    // handle if it was created, and the keeper that tells whether the cape is lost or not
    // there yet. Without a handle the shake's calls go to handle 0 while every weapon is off,
    // and are left out while a weapon is on: handle 0 may be a gun's effect.
    void SetCape(ShakeCape* cape, std::optional<int32_t> effect, CapeKeeper* keeper = nullptr) {
        output_.SetCape(cape, keeper);
        shake_.SetEffect(effect);
    }
    // The interval of the fast poll, kFastInterval unless set. The view's timer must be set
    // to it too before the first tick.
    void SetFastInterval(unsigned milliseconds) { exchange_.SetFastInterval(milliseconds); }
    unsigned IntervalOf(PollRate rate) const { return exchange_.IntervalOf(rate); }
    // Start-up failed in a way that ends the program: the first tick closes the window.
    void RequestClose() { FCloseRequested = true; }
    // Turns a weapon on: from now on its trigger plays its effect. Off by default.
    void SetWeapon(size_t index, Weapon weapon);
    bool WeaponHeld(size_t index) const { return weapons_.at(index).Held(); }
    // Turns the engines' rumble on, or the gear's travel: from now on the request asks for
    // their keys and the effect follows them. Off by default.
    void SetEngine(EngineRumble rumble);
    void SetGear(GearTravel travel);
    std::optional<int32_t> EngineLevelNow() const { return engine_.Level(); }
    bool GearPlaying() const { return gear_.Playing(); }
    // The request's text as it goes out now, without the leading "R".
    std::string_view Request() const { return exchange_.Request(); }
    // The shake's gain in percent ("ShakeGain").
    void SetShakeGain(int32_t gain) { shake_.SetGain(gain); }

    // "Test the cape": plays each effect the program made for about a second, one after the
    // other (the shake at 50 scaled by the gain, then each weapon on at its level), each
    // stopped after its second, then brings the cape back to what the simulator says now.
    // Meanwhile the test holds the effects' calls: values and triggers are followed as ever,
    // and played once the test is over. Returns the log line; none when a test runs
    // already, or with no cape or once closing.
    std::optional<std::string> StartCapeTest(TimePoint now);
    // "Test" of one effect in the settings: it can play now (the cape answers, the effect is
    // made, no test runs, not closing).
    bool CanTestEffect(SettingsEffect effect) const;
    // That effect alone for its second at `level` (the shake: the test's level scaled by
    // `level` taken as its gain), as "Test the cape" plays its effects, its calls made on the
    // same timer; the log line ("Test: weapon 0"), none when it cannot start.
    std::optional<std::string> StartEffectTest(SettingsEffect effect, int32_t level, TimePoint now);
    // The test's timer: makes the calls that are due; a call before then changes nothing.
    void CapeTestTimer(TimePoint now);
    // When CapeTestTimer is due next; none while no test runs.
    std::optional<TimePoint> CapeTestDue() const { return capeTest_.Due(); }

    // Asks for the simulator's clock too, from the next request on, and holds the cape still
    // while it stands (PauseDetector): the shake and the held guns stop once, the window says
    // "Paused", and no effect call is made until the clock moves again, when the cape is
    // brought back to what the simulator says then. Off by default.
    void StopWhenPaused();
    bool GamePaused() const { return output_.HeldBy(HoldReason::kGamePaused); }

    // The settings dialog's values (paths as the poll loop takes them) applied at once, as a
    // handler (one that comes inside another's cape call waits its turn, and its lines go to
    // the log box then); only what changed is called:
    // - the shake's gain from the next level, and a shake that plays scaled anew at once;
    // - a weapon's, the rumble's (and its full rpm) or the gear's level: from the next call,
    //   and one that plays at its new level at once;
    // - a changed file loaded into its effect, a new one made and loaded (then played as one
    //   made at start), an effect turned off stopped when it plays and never played again;
    //   a held gun or a playing effect goes on from its new file at once. While the cape is
    //   lost or not there yet the files are kept and made at its return;
    // - the fast poll's interval from the next request; StopWhenPaused on: the clock asked for
    //   from the next request; off: not, and a pause that holds the cape ends, the cape
    //   brought back to what the simulator says.
    // A file refused (by qvCreateEffect or qvLoadEffectFromFile): a line, and the effect off
    // (the shake's played all the same, as at start). The log box's lines, UTF-8.
    std::vector<std::string> ApplySettings(const PilotSettings& settings, TimePoint now);

    // Brings the cape to what the simulator says now, as last known: the shake effect played
    // at its last level if it is playing, then every held gun's effect, weapon 0 first.
    // Nothing while the cape is held still; changes no text.
    void ReplayCape() { output_.Replay(); }

    // The window is closing: from now on no event reaches the cape or the timer. Events held
    // back are dropped and later ones ignored; no request goes out and the timer stays off.
    // A handler that is running makes no cape call after this either, and leaves the guns'
    // triggers as they were, so that StopHeldGuns stops every gun that still plays.
    void Shutdown();
    // Stops the effect of every gun whose trigger is held and counts it released, and the
    // engines' and the gear's effects when they play: the last cape calls before the cape is
    // closed at exit. The shake effect is left to the close.
    void StopHeldGuns();
    // True while a handler runs: a cape call inside it may be handling window messages, and
    // an event that comes meanwhile waits its turn.
    bool Handling() const { return handling_; }

    // The three events, each with the moment it came. An event that comes while another is
    // handled (a cape call handled window messages) waits until that one is over, in order.
    //
    // The poll timer's tick: closes the window if asked to, ends what is due, and sends the
    // request unless one is outstanding or pending. The timer runs again on every way out.
    // Then a cape that is lost or not there yet is tried for, when its keeper is due to.
    void Timer1Timer(TimePoint now);
    // The simulator's datagrams, taken in as they come: the newest reply is played at once.
    void OnArrival(Arrival arrival, TimePoint now);
    // The deadline has come (or passed); a call before it changes nothing.
    void OnWaitEnd(TimePoint now);

    // When OnWaitEnd is due next; none while nothing is waited for.
    std::optional<TimePoint> Deadline() const { return exchange_.Deadline(); }
    ShakeState State() const;
    bool FShakePaused() const { return shake_.State() == EffectState::kPaused; }

private:
    struct Event {
        enum Kind { kTick, kArrival, kWaitEnd, kCapeTest, kApply } kind;
        Arrival arrival;
        TimePoint at;
        Event(Kind kind, TimePoint at, Arrival arrival = {})
            : kind(kind), arrival(std::move(arrival)), at(at) {}
        std::optional<PilotSettings> settings;  // kApply
        bool linesToLog = false;                // kApply that waited: its lines to the log box
    };
    // An effect besides the shake as the settings want it: its handle while on (loaded anew
    // when the file changed), none while off.
    struct EffectFile {
        std::optional<int32_t> handle;
        bool loaded = false;  // its file was loaded now
    };
    void Handle(Event event);
    void Tick(TimePoint now);

    // ExchangeListener: a reply answers when the shake has a value in it, or while another
    // effect is on (online, the simulator gives no shake value but answers the triggers and
    // the number of engines: the poll stays fast and the guns are felt at once).
    bool Answers(std::string_view reply) override;
    void OnReply(std::string_view reply, TimePoint at) override;
    void AfterReply() override;
    void OnSilence(bool failed, bool wasAnswering) override;

    // The reply's clock: a pause found starts here, before the reply's values are followed;
    // its end waits until they are, so that the cape is brought at once to what it says.
    void FollowGameClock(std::string_view reply, TimePoint at);
    void EnterPause();
    void LeavePause();
    bool AnyWeapon() const;
    // Effects besides the shake are on: a reply without a shake value still answers.
    bool AnyOther() const;
    void StepCapeTest(TimePoint at);
    std::optional<std::string> StartTest(std::vector<CapeTestEffect> effects, TimePoint now);
    std::optional<CapeTestEffect> TestedAs(SettingsEffect effect) const;

    void Apply(const PilotSettings& settings, std::vector<std::string>& lines);
    void ApplyShakeFile(const std::wstring& file, std::vector<std::string>& lines);
    void ApplyWeapon(size_t index, const EffectSetting& setting, std::vector<std::string>& lines);
    void ApplyEngine(const EffectSetting& setting, int32_t fullRpm,
                     std::vector<std::string>& lines);
    void ApplyGear(const EffectSetting& setting, std::vector<std::string>& lines);
    EffectFile FileFor(SettingsEffect effect, std::optional<int32_t> running,
                       const std::wstring& file, std::vector<std::string>& lines);

    // The status line: the text the poll loop specifies (set), and what the cape's state and
    // a test make of it (shown when it changed, after every event).
    void SetStatus(std::string_view specified);
    void RefreshStatus();
    std::string_view StatusText() const;
    // The request's text: the keys the effects ask for, then the clock's to tell a pause.
    std::string RequestText() const;

    ShakeView& view_;
    Clock clock_;
    CapeOutput output_;
    ShakeEffect shake_;
    std::array<WeaponEffect, kWeaponCount> weapons_;
    EngineEffect engine_;
    GearEffect gear_;
    PollExchange exchange_;
    CapeTest capeTest_;
    // With StopWhenPaused: the clock's watch.
    std::optional<PauseDetector> pause_;
    bool resumed_ = false;  // the reply being followed ends a pause
    bool FCloseRequested = false;
    bool handling_ = false;
    std::deque<Event> deferred_;
    std::vector<std::string> applyLines_;  // the lines of the settings applied now
    std::string_view status_;              // the specified text, last set
    std::string_view shown_;               // the status line's text, last shown
};

}  // namespace tremblet

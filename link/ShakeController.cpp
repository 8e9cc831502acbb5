/*
 * Every outside happening (timer tick, datagram, end of a wait, test step, new settings) becomes
 * an Event, and Handle runs them one at a time, queueing whatever comes in during a cape call.
 * Ticks, arrivals and wait ends go to the exchange, which calls back through Answers, OnReply,
 * AfterReply and OnSilence; there the effects follow the reply and make their calls through the
 * shared output_. A game pause, a cape test and closing each put a hold on that output, and the
 * first two are released again with the effects' state kept up to date. Since a cape call may
 * handle window messages and so close the window, Closing() is asked again between steps. When the
 * keys asked for may have changed, RequestText is built anew and handed to the exchange.
 */
#include "link/ShakeController.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tremblet {
namespace {

// status_ and shown_ are views, not copies, so a status text has to live as long as the program,
// as these do. StatusText also compares with kReading to decide whether the cape's state may take
// the line.
constexpr std::string_view kReading = "Reading...";
constexpr std::string_view kTryToRead = "Try to read data...";
constexpr std::string_view kNoLevel = "Shake level: --.--";
constexpr std::string_view kPaused = "Paused";

// The exchange's share of the start state; the effect state and the last level go to shake_
// instead. State() puts the two halves together again.
ExchangeState ExchangeStart(const ShakeState& start) {
    return {start.rate, start.exchange, start.sentAt, start.pollDue, start.FPendingRequests};
}

}  // namespace

// Members are built in the order the class declares them: output_ before the effects that refer to
// it, and clock_ copied before the parameter is moved into exchange_. Reordering the declarations
// would break either.
ShakeController::ShakeController(DatagramLink& link, ShakeView& view, Clock clock, ShakeState start)
    : view_(view),
      clock_(clock),
      shake_(output_, view, start.effect, start.FLastLevel),
      weapons_{WeaponEffect(0, output_, view), WeaponEffect(1, output_, view)},
      engine_(output_, view),
      gear_(output_, view),
      exchange_(link, view, *this, std::move(clock), ExchangeStart(start)) {
    // Replayed in this order: the shake, then the guns, weapon 0 first, the engines, the gear.
    output_.AddEffect(shake_);
    for (const WeaponEffect& weapon : weapons_) {
        output_.AddEffect(weapon);
    }
    output_.AddEffect(engine_.Output());
    output_.AddEffect(gear_.Output());
    // Only here, with every member built, can the text be made: it reads the effects and also
    // pause_, which is declared after exchange_.
    exchange_.SetRequest(RequestText());
}

// Puts a slash before each key, so keys A, B and C give "/A/B/C". The weapons' keys are asked for
// whether the weapons are on or off, the gear's legs only while the gear is on, and the clock only
// while pauses are watched.
std::string ShakeController::RequestText() const {
    std::string text;
    const auto ask = [&text](std::string_view key) {
        text += '/';
        text += key;
    };
    ask(shake_.Key());
    for (const WeaponEffect& weapon : weapons_) {
        ask(weapon.Key());
    }
    for (const std::string& key : engine_.Keys()) {
        ask(key);
    }
    if (gear_.On()) {
        for (const std::string_view leg : kGearLegParams) {
            ask(leg);
        }
    }
    if (pause_) {
        ask(kClockParam);
    }
    return text;
}

// An index out of range throws, through at(). No new request is needed, as the triggers' keys are
// in it already, but the shake must learn that another effect is on, because that decides whether
// it may use handle 0.
void ShakeController::SetWeapon(size_t index, Weapon weapon) {
    weapons_.at(index).TurnOn(weapon);
    shake_.SetOthersOn(AnyOther());
}

// The effect is turned on first, since both AnyOther and RequestText read its new state.
void ShakeController::SetEngine(EngineRumble rumble) {
    engine_.TurnOn(rumble);
    shake_.SetOthersOn(AnyOther());
    exchange_.SetRequest(RequestText());
}

void ShakeController::SetGear(GearTravel travel) {
    gear_.TurnOn(travel);
    shake_.SetOthersOn(AnyOther());
    exchange_.SetRequest(RequestText());
}

bool ShakeController::AnyWeapon() const {
    return std::ranges::any_of(weapons_, &WeaponEffect::On);
}

bool ShakeController::AnyOther() const {
    return AnyWeapon() || engine_.On() || gear_.On();
}

// Calling this again starts a fresh detector and forgets what the old one had seen; Apply
// therefore does it only when no pause was being watched.
void ShakeController::StopWhenPaused() {
    pause_.emplace();
    exchange_.SetRequest(RequestText());
}

// Filled by position: the order must follow ShakeState's fields, where the shake's values stand
// between the exchange's.
ShakeState ShakeController::State() const {
    const ExchangeState& exchange = exchange_.State();
    return {exchange.rate,    shake_.State(),     exchange.exchange,        exchange.sentAt,
            exchange.pollDue, shake_.LastLevel(), exchange.FPendingRequests};
}

void ShakeController::Timer1Timer(TimePoint now) {
    Handle(Event(Event::kTick, now));
}

void ShakeController::OnArrival(Arrival arrival, TimePoint now) {
    Handle(Event(Event::kArrival, now, std::move(arrival)));
}

void ShakeController::OnWaitEnd(TimePoint now) {
    Handle(Event(Event::kWaitEnd, now));
}

// Takes the event by value because the loop reuses the variable for those that waited. A nested
// call only queues its event and returns, so its caller can't count on the event having been
// handled yet.
void ShakeController::Handle(Event event) {
    if (output_.Closing()) {
        return;
    }
    // A cape call that handles window messages can deliver the next event before this one is
    // over: it waits, so that values are played in the order they came.
    if (handling_) {
        deferred_.push_back(std::move(event));
        return;
    }
    handling_ = true;
    // Resets the flag on every way out, an exception included. Left set, it would send all later
    // events to the queue with nobody to run them.
    struct Done {
        bool& handling;
        ~Done() { handling = false; }
    } done{handling_};
    // Runs until the queue is empty, including what is queued meanwhile. If an arrival and then a
    // wait end come during a tick's cape call, the tick finishes first, then the arrival runs,
    // then the wait end.
    for (;;) {
        // The gear stops once its legs have stood still long enough, answers or not: before
        // the event's own calls, so that a cape brought back at a tick is not played a gear
        // that has stood.
        gear_.CheckStill(event.at);
        switch (event.kind) {
            case Event::kTick:
                Tick(event.at);
                break;
            case Event::kArrival:
                exchange_.OnArrival(event.arrival, event.at);
                break;
            case Event::kWaitEnd:
                exchange_.EndDueWaits(event.at);
                break;
            case Event::kCapeTest:
                StepCapeTest(event.at);
                break;
            case Event::kApply:
                // Settings applied straight away leave their lines in applyLines_ for
                // ApplySettings to return. Settings that waited have no caller left to take them,
                // so theirs go to the log box.
                if (!event.linesToLog) {
                    Apply(*event.settings, applyLines_);
                    break;
                }
                {
                    std::vector<std::string> lines;
                    Apply(*event.settings, lines);
                    for (const std::string& line : lines) {
                        view_.AppendLogLine(line);
                    }
                }
                break;
        }
        if (output_.Closing()) {
            deferred_.clear();
            return;
        }
        // The cape may have been lost or found, or a test begun or ended.
        RefreshStatus();
        if (deferred_.empty()) {
            return;
        }
        event = std::move(deferred_.front());
        deferred_.pop_front();
    }
}

// The close request is never cleared, so each tick asks again until the output is closing and
// Handle turns events away.
void ShakeController::Tick(TimePoint now) {
    if (FCloseRequested) {
        view_.Close();
    }
    exchange_.Tick(now);
    // Inside the handler: what comes while the keeper's calls handle messages waits for the
    // cape to be brought back first.
    output_.TryCapeBack();
}

// Can run inside a handler's cape call. That handler's checks then find the output closing, and
// Handle drops the queue once more and returns without touching the status line.
void ShakeController::Shutdown() {
    output_.Hold(HoldReason::kClosing);
    exchange_.Stop();
    deferred_.clear();
}

void ShakeController::StopHeldGuns() {
    for (WeaponEffect& weapon : weapons_) {
        weapon.StopBeforeClose();
    }
    engine_.StopBeforeClose();
    gear_.StopBeforeClose();
}

// Read has to run for every reply, because Follow, which takes no argument, later plays what it
// found. Testing AnyOther() first in one expression would skip it whenever another effect is on.
bool ShakeController::Answers(std::string_view reply) {
    const bool hasValue = shake_.Read(reply);
    return hasValue || AnyOther();
}

// The clock comes first, so that a pause found in this reply holds the cape before the reply's
// values can cause a call. Each effect's Follow may make a cape call, hence the closing check
// before each next one.
void ShakeController::OnReply(std::string_view reply, TimePoint at) {
    FollowGameClock(reply, at);
    SetStatus(pause_ && pause_->Paused() ? kPaused : kReading);
    shake_.Follow();
    for (WeaponEffect& weapon : weapons_) {
        // Once the window is closing the guns stay as they are, for StopHeldGuns to stop.
        if (output_.Closing()) {
            return;
        }
        weapon.Follow(reply);
    }
    if (output_.Closing()) {
        return;
    }
    // True when the engine's keys may have changed with this reply; the next request must then ask
    // for the new ones.
    if (engine_.Follow(reply)) {
        exchange_.SetRequest(RequestText());
    }
    if (output_.Closing()) {
        return;
    }
    gear_.Follow(reply, at);
}

// The flag is cleared before the pause is left, so one reply ends it once. By now all effects have
// followed the reply, and the replay uses its values, not those from before.
void ShakeController::AfterReply() {
    if (std::exchange(resumed_, false)) {
        LeavePause();
    }
}

// The two flags act separately: only a failure changes the status text, and the shake is told only
// if the simulator was answering until now. The guns, engines and gear stop in either case, as no
// reply would come to end them.
void ShakeController::OnSilence(bool failed, bool wasAnswering) {
    if (failed) {
        SetStatus(kTryToRead);
    }
    if (wasAnswering) {
        shake_.OnSilence();
    }
    for (WeaponEffect& weapon : weapons_) {
        if (output_.Closing()) {
            return;
        }
        weapon.Release();
    }
    if (output_.Closing()) {
        return;
    }
    engine_.Stop();
    if (output_.Closing()) {
        return;
    }
    gear_.Stop();
}

void ShakeController::FollowGameClock(std::string_view reply, TimePoint at) {
    // Cleared for every reply, so that AfterReply acts only on a pause ended by this one.
    resumed_ = false;
    if (!pause_) {
        return;
    }
    const ClockChange change = pause_->OnAnswer(GetParamText(reply, kClockParam), at);
    // A clock that steps too rarely, or none at all: the feature does nothing, and says so.
    if (pause_->TakeUntellable()) {
        view_.AppendLogLine(kPauseUntellableLine);
    }
    switch (change) {
        case ClockChange::kPaused:
            EnterPause();
            break;
        case ClockChange::kResumed:
            resumed_ = true;
            break;
        case ClockChange::kNone:
            break;
    }
}

// The values and triggers go on being followed in the pause, with the cape held still and
// the window showing the pause, so that its end can replay them at once.
void ShakeController::EnterPause() {
    // The hold comes before the labels because it may stop effects, and a window that closes
    // meanwhile is to be left alone. What follows only hides labels; triggers and levels stay
    // known for LeavePause to show again.
    output_.Hold(HoldReason::kGamePaused);
    if (output_.Closing()) {
        return;
    }
    for (WeaponEffect& weapon : weapons_) {
        weapon.ShowHeld(false);
    }
    engine_.ShowPlaying(false);
    gear_.ShowPlaying(false);
    view_.SetLevelText(kNoLevel);
}

// The release brings the cape back first, then the window shows the level and the labels that
// EnterPause hid.
void ShakeController::LeavePause() {
    output_.Release(HoldReason::kGamePaused);
    // A cape call may have seen the window close: the window is left as it is then.
    if (output_.Closing()) {
        return;
    }
    shake_.ShowLevelLine();
    for (WeaponEffect& weapon : weapons_) {
        weapon.ShowHeld(true);
    }
    engine_.ShowPlaying(true);
    gear_.ShowPlaying(true);
}

std::optional<std::string> ShakeController::StartCapeTest(TimePoint now) {
    if (output_.Closing() || !output_.HasCape() || capeTest_.Running()) {
        return std::nullopt;
    }
    // In the order of the replay: the shake, the guns, weapon 0 first, the engines, the gear.
    std::vector<CapeTestEffect> effects;
    for (const SettingsEffect effect :
         {SettingsEffect::kShake, SettingsEffect::kWeapon0, SettingsEffect::kWeapon1,
          SettingsEffect::kEngine, SettingsEffect::kGear}) {
        if (std::optional<CapeTestEffect> tested = TestedAs(effect)) {
            effects.push_back(std::move(*tested));
        }
    }
    return StartTest(std::move(effects), now);
}

// Asks more than StartCapeTest does: the keeper must also report the cape open, and this one
// effect must have something to play.
bool ShakeController::CanTestEffect(SettingsEffect effect) const {
    return !output_.Closing() && output_.HasCape() &&
           output_.CapeState() == CapeKeeper::State::kOpen && !capeTest_.Running() &&
           TestedAs(effect).has_value();
}

std::optional<std::string> ShakeController::StartEffectTest(SettingsEffect effect, int32_t level,
                                                            TimePoint now) {
    if (!CanTestEffect(effect)) {
        return std::nullopt;
    }
    CapeTestEffect tested = *TestedAs(effect);
    // The level given replaces the effect's running one, so unsaved values can be tried. At 80 a
    // weapon plays at 80, while the shake's test level of 50 is scaled by 80 percent to 40.
    tested.level =
        effect == SettingsEffect::kShake ? ScaleShakeLevel(kCapeTestShakeLevel, level) : level;
    return StartTest({std::move(tested)}, now);
}

// The line is taken before the first step can move the test on, and the hold is set before it so
// that the effects' own calls don't mix with the test's. The first step runs at once, or waits if
// a handler is running.
std::optional<std::string> ShakeController::StartTest(std::vector<CapeTestEffect> effects,
                                                      TimePoint now) {
    capeTest_.Start(std::move(effects), now);
    std::string line = capeTest_.LogLine();
    output_.Hold(HoldReason::kCapeTest);
    Handle(Event(Event::kCapeTest, now));
    return line;
}

std::optional<CapeTestEffect> ShakeController::TestedAs(SettingsEffect effect) const {
    switch (effect) {
        case SettingsEffect::kShake:
            return shake_.TestedAs();
        case SettingsEffect::kWeapon0:
            return weapons_[0].TestedAs();
        case SettingsEffect::kWeapon1:
            return weapons_[1].TestedAs();
        case SettingsEffect::kEngine:
            return engine_.TestedAs();
        // The gear leaves the switch for the last return, so that every path returns a value.
        case SettingsEffect::kGear:
            break;
    }
    return gear_.TestedAs();
}

void ShakeController::CapeTestTimer(TimePoint now) {
    Handle(Event(Event::kCapeTest, now));
}

void ShakeController::StepCapeTest(TimePoint at) {
    // The step may have waited behind a slow cape call: its second counts from now.
    const CapeTestStep step = capeTest_.Advance(std::max(at, clock_()));
    // Stop goes before play, so the last effect has ended when the next begins. The release comes
    // last, as it brings back the effects the test held off.
    if (step.stop) {
        output_.TestStop(step.stop->effect);
    }
    if (step.play) {
        output_.TestPlay(step.play->effect, step.play->level);
    }
    if (step.over) {
        output_.Release(HoldReason::kCapeTest);
    }
}

// Sends the text to the view even when it is the same as before; RefreshStatus sends it only when
// it differs from the one last shown.
void ShakeController::SetStatus(std::string_view specified) {
    status_ = specified;
    shown_ = StatusText();
    view_.SetStatusText(shown_);
}

void ShakeController::RefreshStatus() {
    if (const std::string_view text = StatusText(); text != shown_) {
        shown_ = text;
        view_.SetStatusText(text);
    }
}

// A running test wins over everything. The cape's state replaces only "Reading...": with the game
// paused and the cape lost, the line still says "Paused".
std::string_view ShakeController::StatusText() const {
    if (capeTest_.Running()) {
        return kTestingCape;
    }
    if (status_ == kReading) {
        switch (output_.CapeState()) {
            case CapeKeeper::State::kAbsent:
                return kWaitingForCape;
            case CapeKeeper::State::kLost:
                return kCapeLostRetrying;
            case CapeKeeper::State::kOpen:
                break;
        }
    }
    return status_;
}

std::vector<std::string> ShakeController::ApplySettings(const PilotSettings& settings,
                                                        TimePoint now) {
    if (output_.Closing()) {
        return {};
    }
    // Inside another handler's cape call it waits its turn, as any event does.
    const bool waits = handling_;
    Event apply(Event::kApply, now);
    apply.settings = settings;
    apply.linesToLog = waits;
    Handle(std::move(apply));
    return waits ? std::vector<std::string>{} : std::exchange(applyLines_, {});
}

void ShakeController::Apply(const PilotSettings& settings, std::vector<std::string>& lines) {
    if (settings.pollInterval != exchange_.IntervalOf(PollRate::kFast)) {
        exchange_.SetFastInterval(settings.pollInterval);
        // The view has one timer for all rates: during a slower poll it keeps its interval, and
        // the new one is only stored for the fast rate.
        if (exchange_.State().rate == PollRate::kFast) {
            view_.SetTimerInterval(settings.pollInterval);
        }
    }
    // Remembered before the detector may be made below, so that the end of the function can tell a
    // watch that was on before from one just started.
    const bool watchedPause = pause_.has_value();
    if (settings.stopWhenPaused && !watchedPause) {
        pause_.emplace();
    }
    if (settings.shake.level != shake_.Gain()) {
        shake_.SetGain(settings.shake.level);
        shake_.Rescale();
    }
    // Each step's cape calls may have seen the window close: nothing more is called then.
    const auto closing = [this] { return output_.Closing(); };
    if (closing()) {
        return;
    }
    ApplyShakeFile(settings.shake.file, lines);
    for (size_t i = 0; i < kWeaponCount && !closing(); ++i) {
        ApplyWeapon(i, settings.weapons[i], lines);
    }
    if (closing()) {
        return;
    }
    ApplyEngine(settings.engine, settings.engineRpm, lines);
    if (closing()) {
        return;
    }
    ApplyGear(settings.gear, lines);
    if (closing()) {
        return;
    }
    shake_.SetOthersOn(AnyOther());
    // Comes after the effects' changes, so a cape let go from a pause plays the new files and
    // levels. The hold is read before the detector goes, and the detector goes before RequestText,
    // which would otherwise still ask for the clock.
    if (!settings.stopWhenPaused && watchedPause) {
        const bool paused = GamePaused();
        pause_.reset();
        resumed_ = false;
        exchange_.SetRequest(RequestText());
        if (paused) {
            SetStatus(kReading);
            LeavePause();
        }
        return;
    }
    exchange_.SetRequest(RequestText());
}

// Only swaps the file of a shake effect that exists: an empty path does not turn it off, and
// without a handle none is made here.
void ShakeController::ApplyShakeFile(const std::wstring& file, std::vector<std::string>& lines) {
    const std::optional<int32_t> effect = shake_.Effect();
    if (!effect || file.empty()) {
        return;
    }
    const std::optional<std::wstring> running = output_.FileOf(*effect);
    if (!running || *running == file) {
        return;
    }
    if (const auto refused = output_.LoadFile(*effect, file)) {
        // Played all the same, as after a start whose file was refused.
        lines.push_back(ShakeFileRefusedLine(refused->call, refused->result));
        return;
    }
    output_.Replay(shake_);
}

// Has three results: no handle means off, a handle alone means go on as before, and a handle with
// loaded means the caller has a new file to play. Handle 3 going from file a to file b gives {3,
// true}; with a again it gives {3}. Must not be called for the shake, which would get weapon 1's
// name.
ShakeController::EffectFile ShakeController::FileFor(SettingsEffect effect,
                                                     std::optional<int32_t> running,
                                                     const std::wstring& file,
                                                     std::vector<std::string>& lines) {
    if (file.empty()) {
        if (running) {
            output_.Retire(*running);
        }
        return {};
    }
    if (running) {
        // Without a keeper the file is not known: nothing to load it through either.
        const std::optional<std::wstring> was = output_.FileOf(*running);
        if (!was || *was == file) {
            return {running};
        }
    }
    const EffectName name = effect == SettingsEffect::kEngine ? EngineEffectName()
                            : effect == SettingsEffect::kGear
                                ? GearEffectName()
                                : WeaponEffectName(effect == SettingsEffect::kWeapon0 ? 0 : 1);
    // One turned off before comes back under its old handle.
    const std::optional<int32_t> handle = running ? running : output_.NewEffect(name);
    if (!handle) {
        return {};
    }
    // A refused file turns the effect off even if it was running well on its old file.
    if (const auto refused = output_.LoadFile(*handle, file)) {
        lines.push_back(EffectCallFailedLine(name, refused->call, refused->result));
        output_.Retire(*handle);
        return {};
    }
    return {handle, true};
}

void ShakeController::ApplyWeapon(size_t index, const EffectSetting& setting,
                                  std::vector<std::string>& lines) {
    WeaponEffect& weapon = weapons_[index];
    const std::optional<Weapon> running = weapon.Settings();
    const SettingsEffect which = index == 0 ? SettingsEffect::kWeapon0 : SettingsEffect::kWeapon1;
    const EffectFile wanted = FileFor(
        which, running ? std::optional(running->effect) : std::nullopt, setting.file, lines);
    if (!wanted.handle) {
        weapon.TurnOff();
        return;
    }
    // Newly on, or on with a new file: both take the handle and level together. Otherwise at most
    // the level differs, and nothing is replayed here.
    if (!running || wanted.loaded) {
        weapon.TurnOn({*wanted.handle, setting.level});
        output_.Replay(weapon);  // a gun held now, from its new file
        return;
    }
    weapon.SetLevel(setting.level);
}

void ShakeController::ApplyEngine(const EffectSetting& setting, int32_t fullRpm,
                                  std::vector<std::string>& lines) {
    const std::optional<int32_t> running = engine_.Effect();
    const EffectFile wanted = FileFor(SettingsEffect::kEngine, running, setting.file, lines);
    if (!wanted.handle) {
        engine_.TurnOff();
        return;
    }
    // A new rumble is not replayed, as it has no level until a reply gives the engines' readings.
    // For a running one the handle stays the same after a load, so setting the levels is enough
    // before the replay.
    if (!running) {
        engine_.TurnOn({*wanted.handle, setting.level, fullRpm});
        return;
    }
    engine_.SetLevels(setting.level, fullRpm);
    if (wanted.loaded && !output_.Closing()) {
        output_.Replay(engine_.Output());
    }
}

// Goes the same way as ApplyEngine. The legs' keys enter or leave the request when Apply sets it
// at its end.
void ShakeController::ApplyGear(const EffectSetting& setting, std::vector<std::string>& lines) {
    const std::optional<int32_t> running = gear_.Effect();
    const EffectFile wanted = FileFor(SettingsEffect::kGear, running, setting.file, lines);
    if (!wanted.handle) {
        gear_.TurnOff();
        return;
    }
    if (!running) {
        gear_.TurnOn({*wanted.handle, setting.level});
        return;
    }
    gear_.SetLevel(setting.level);
    if (wanted.loaded && !output_.Closing()) {
        output_.Replay(gear_.Output());
    }
}

}  // namespace tremblet

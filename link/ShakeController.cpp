#include "link/ShakeController.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "link/ShakeLevel.h"

namespace tremblet {
namespace {

constexpr std::string_view kShakeParam = "54";
constexpr std::string_view kReading = "Reading...";
constexpr std::string_view kTryToRead = "Try to read data...";
constexpr std::string_view kLevelPrefix = "Shake level: ";
constexpr std::string_view kNoLevel = "Shake level: --.--";
constexpr std::string_view kPaused = "Paused";
constexpr std::string_view kPauseUntellable =
    "StopWhenPaused: the pause cannot be told from this simulator's clock (key 20)";

// Enables the timer on every way out of the tick, so that no failure stops the polling.
// Once the window is closing the timer stays off.
class TimerReenabler {
public:
    TimerReenabler(ShakeView& view, const bool& shutDown) : view_(view), shutDown_(shutDown) {}
    ~TimerReenabler() {
        if (!shutDown_) {
            view_.SetTimerEnabled(true);
        }
    }
    TimerReenabler(const TimerReenabler&) = delete;
    TimerReenabler& operator=(const TimerReenabler&) = delete;

private:
    ShakeView& view_;
    const bool& shutDown_;
};

bool Outstanding(Exchange exchange) {
    return exchange == Exchange::kWaiting;
}

}  // namespace

void ShakeController::Timer1Timer(TimePoint now) {
    Handle({Event::kTick, {}, now});
}

void ShakeController::OnArrival(Arrival arrival, TimePoint now) {
    Handle({Event::kArrival, std::move(arrival), now});
}

void ShakeController::OnWaitEnd(TimePoint now) {
    Handle({Event::kWaitEnd, {}, now});
}

void ShakeController::Handle(Event event) {
    if (shutDown_) {
        return;
    }
    // A cape call that handles window messages can deliver the next event before this one is
    // over: it waits, so that values are played in the order they came.
    if (handling_) {
        deferred_.push_back(std::move(event));
        return;
    }
    handling_ = true;
    struct Done {
        bool& handling;
        ~Done() { handling = false; }
    } done{handling_};
    for (;;) {
        switch (event.kind) {
            case Event::kTick:
                Tick(event.at);
                break;
            case Event::kArrival:
                Arrive(event.arrival, event.at);
                break;
            case Event::kWaitEnd:
                EndDueWaits(event.at);
                break;
            case Event::kCapeTest:
                StepCapeTest(event.at);
                break;
        }
        if (deferred_.empty() || shutDown_) {
            deferred_.clear();
            return;
        }
        event = std::move(deferred_.front());
        deferred_.pop_front();
    }
}

std::optional<TimePoint> ShakeController::Deadline() const {
    switch (state_.exchange) {
        case Exchange::kListening:
            return state_.sentAt + kReplyWait;
        case Exchange::kWaiting:
            return state_.sentAt + kLateAllowance;
        case Exchange::kIdle:
            break;
    }
    return std::nullopt;
}

void ShakeController::Shutdown() {
    shutDown_ = true;
    deferred_.clear();
}

void ShakeController::StopHeldGuns() {
    for (size_t i = 0; i < kWeaponCount; ++i) {
        if (weapons_[i] && std::exchange(held_[i], false) && FCape) {
            FCape->qvStopEffect(weapons_[i]->effect);
        }
    }
}

void ShakeController::ReplayCape() {
    // Each call looks for the cape afresh: the one before may have seen it closed.
    const std::optional<int32_t> effect = ShakeEffect();
    if (state_.effect == EffectState::kPlaying && effect) {
        if (ShakeCape* cape = LiveCape()) {
            cape->qvPlayEffect(*effect, kPlayForever);
        }
        if (ShakeCape* cape = LiveCape()) {
            cape->qvSetEffectLevel(*effect, static_cast<int32_t>(state_.FLastLevel));
        }
    }
    for (size_t i = 0; i < kWeaponCount; ++i) {
        if (!weapons_[i] || !held_[i]) {
            continue;
        }
        if (ShakeCape* cape = LiveCape()) {
            cape->qvPlayEffect(weapons_[i]->effect, kPlayForever);
        }
        if (ShakeCape* cape = LiveCape()) {
            cape->qvSetEffectLevel(weapons_[i]->effect, weapons_[i]->level);
        }
    }
}

std::optional<int32_t> ShakeController::ShakeEffect() const {
    if (FEffect) {
        return FEffect;
    }
    // Without weapons an effect that was not created is called as handle 0, as ever.
    return AnyWeapon() ? std::nullopt : std::optional<int32_t>(0);
}

void ShakeController::Tick(TimePoint now) {
    view_.SetTimerEnabled(false);
    TimerReenabler reenable(view_, shutDown_);

    if (FCloseRequested) {
        view_.Close();
    }
    // What fell due while the loop was held up (a modal box) is decided first.
    EndDueWaits(now);
    if (Outstanding(state_.exchange)) {
        // One request at a time: the simulator is never asked faster than it answers.
        state_.pollDue = true;
        return;
    }
    if (!Ask()) {
        OnFailure();
    }
}

bool ShakeController::Ask() {
    state_.pollDue = false;
    if (shutDown_) {
        state_.exchange = Exchange::kIdle;
        return true;
    }
    const bool wasPending = IsPending(state_.FPendingRequests, Request());
    try {
        SendRequest(state_.FPendingRequests, link_, Request());
    } catch (const std::exception&) {
        state_.exchange = Exchange::kIdle;
        return false;
    }
    state_.exchange = wasPending ? Exchange::kListening : Exchange::kWaiting;
    // The event that led here may have waited behind a slow cape call: the wait starts now.
    state_.sentAt = clock_();
    return true;
}

void ShakeController::EndDueWaits(TimePoint now) {
    // An answer that came within the wait was taken in when it came: nothing came.
    if (const std::optional<TimePoint> deadline = Deadline(); deadline && *deadline <= now) {
        state_.exchange = Exchange::kIdle;
        OnSilence();
    }
}

void ShakeController::Arrive(const Arrival& arrival, TimePoint at) {
    const auto& datagrams = arrival.datagrams;
    const auto newest = std::find_if(datagrams.rbegin(), datagrams.rend(),
                                     [](const std::string& d) { return IsReply(d); });
    if (newest == datagrams.rend()) {
        // A failure while nothing is asked for belongs to no poll: the next one asks afresh.
        if (arrival.readFailed && state_.exchange != Exchange::kIdle) {
            state_.exchange = Exchange::kIdle;
            OnFailure();
        }
        return;
    }
    state_.exchange = Exchange::kIdle;
    const std::string valueText = GetParamValue(*newest, kShakeParam);
    // A value that does not read as a number counts as no value at all.
    const std::optional<double> value = ParseShakeValue(valueText);
    // A reply with a value, or any reply while a weapon is on, answers the request. The poll
    // a tick skipped then goes before the reply's cape calls, which may be slow, and the next
    // tick comes an interval after it. A request a reply without a value kept pending waits
    // for the tick, which only listens.
    const bool answers = value || AnyWeapon();
    const bool pollDue = std::exchange(state_.pollDue, false);
    bool sendFailed = false;
    if (answers) {
        RemovePendingRequest(state_.FPendingRequests, Request());
        if (pollDue) {
            sendFailed = !Ask();
            // The reply makes the poll fast: the count starts from the send at that rate.
            state_.rate = PollRate::kFast;
            view_.SetTimerInterval(IntervalOf(PollRate::kFast));
        }
    }
    // The pause starts before the reply's values are followed; it ends after them, so that
    // the cape is brought at once to what this reply says.
    const ClockChange clock = FollowGameClock(*newest, at);
    OnReply(*newest, valueText, value);
    if (clock == ClockChange::kResumed) {
        LeavePause();
    }
    // A failed send's silence follows what the reply played, as it would have after it.
    if (sendFailed) {
        OnFailure();
    }
}

void ShakeController::OnReply(std::string_view reply, std::string_view valueText,
                              std::optional<double> value) {
    view_.SetStatusText(pause_ && pause_->Paused() ? kPaused : kReading);
    if (value) {
        shakeValueMissing_ = false;
        ApplyLevel(ScaleShakeLevel(ShakeLevel(*value), shakeGain_), valueText);
    } else if (AnyWeapon()) {
        OnNoShakeValue();
    } else {
        StopForNoValue();
    }
    FollowTriggers(reply);
    SetRate(PollRate::kFast);
}

// Online, the simulator gives no shake value but answers the triggers: each such reply is an
// answer, so the poll stays fast and the guns are felt at once.
void ShakeController::OnNoShakeValue() {
    if (!std::exchange(shakeValueMissing_, true)) {
        StopForNoValue();
    }
}

void ShakeController::StopForNoValue() {
    SetLevelLine(kNoLevel);
    if (state_.effect != EffectState::kPaused) {
        StopEffect();
        state_.effect = EffectState::kStopped;
    }
}

bool ShakeController::AnyWeapon() const {
    return std::ranges::any_of(weapons_, [](const auto& weapon) { return weapon.has_value(); });
}

void ShakeController::FollowTriggers(std::string_view reply) {
    for (size_t i = 0; i < kWeaponCount; ++i) {
        // Once the window is closing the guns stay as they are, for StopHeldGuns to stop.
        if (shutDown_) {
            return;
        }
        if (!weapons_[i]) {
            continue;
        }
        // A key the simulator cannot read is left out of the reply: released.
        const bool held = GetParamValue(reply, kWeaponParams[i]) == "1";
        if (held == held_[i]) {
            continue;
        }
        held_[i] = held;
        const Weapon weapon = *weapons_[i];
        // Each call looks for the cape afresh: the one before may have seen it closed.
        if (held) {
            if (ShakeCape* cape = LiveCape()) {
                cape->qvPlayEffect(weapon.effect, kPlayForever);
            }
            if (ShakeCape* cape = LiveCape()) {
                cape->qvSetEffectLevel(weapon.effect, weapon.level);
            }
        } else if (ShakeCape* cape = LiveCape()) {
            cape->qvStopEffect(weapon.effect);
        }
        if (!gamePaused_) {
            view_.SetWeaponShown(i, held);
        }
    }
}

// The guns never go on firing on the cape once the simulator is gone.
void ShakeController::ReleaseTriggers() {
    for (size_t i = 0; i < kWeaponCount; ++i) {
        if (shutDown_) {
            return;
        }
        if (weapons_[i] && std::exchange(held_[i], false)) {
            if (ShakeCape* cape = LiveCape()) {
                cape->qvStopEffect(weapons_[i]->effect);
            }
            view_.SetWeaponShown(i, false);
        }
    }
}

void ShakeController::ShowLevel(std::string_view valueText) {
    std::string shown(kLevelPrefix);
    shown += valueText;
    SetLevelLine(shown);
}

void ShakeController::SetLevelLine(std::string_view text) {
    levelLine_ = text;
    if (!gamePaused_) {
        view_.SetLevelText(text);
    }
}

void ShakeController::ApplyLevel(int32_t level, std::string_view valueText) {
    if (level <= 1) {
        if (state_.effect != EffectState::kPaused) {
            StopEffect();
            ShowLevel(valueText);
        }
        state_.effect = EffectState::kPaused;
        return;
    }
    const std::optional<int32_t> effect = ShakeEffect();
    if (ShakeCape* cape = LiveCape(); state_.effect == EffectState::kPaused && cape && effect) {
        cape->qvPlayEffect(*effect, kPlayForever);
    }
    // After a stop for silence or a missing value only a level call sets the effect going
    // again, even at the level it had.
    const bool restarts = state_.effect == EffectState::kStopped;
    state_.effect = EffectState::kPlaying;
    if (static_cast<uint32_t>(level) != state_.FLastLevel || restarts) {
        state_.FLastLevel = static_cast<uint32_t>(level);
        if (ShakeCape* cape = LiveCape(); cape && effect) {
            cape->qvSetEffectLevel(*effect, level);
        }
        ShowLevel(valueText);
    }
}

void ShakeController::OnFailure() {
    view_.SetStatusText(kTryToRead);
    OnSilence();
}

void ShakeController::OnSilence() {
    RemovePendingRequest(state_.FPendingRequests, Request());
    state_.pollDue = false;
    if (state_.rate == PollRate::kFast) {
        SetRate(PollRate::kSlow);
        SetLevelLine(kNoLevel);
        // Made whatever the effect does; a pause stays a pause.
        StopEffect();
        if (state_.effect == EffectState::kPlaying) {
            state_.effect = EffectState::kStopped;
        }
    }
    ReleaseTriggers();
}

void ShakeController::StopEffect() {
    const std::optional<int32_t> effect = ShakeEffect();
    if (ShakeCape* cape = LiveCape(); cape && effect) {
        cape->qvStopEffect(*effect);
    }
}

void ShakeController::SetRate(PollRate rate) {
    if (rate != state_.rate) {
        state_.rate = rate;
        view_.SetTimerInterval(IntervalOf(rate));
    }
}

std::optional<std::string> ShakeController::StartCapeTest(TimePoint now) {
    if (shutDown_ || !FCape || capeTest_.Running()) {
        return std::nullopt;
    }
    std::vector<CapeTestEffect> effects;
    if (FEffect) {
        effects.push_back({"shake", *FEffect, ScaleShakeLevel(kCapeTestShakeLevel, shakeGain_)});
    }
    for (size_t i = 0; i < kWeaponCount; ++i) {
        if (weapons_[i]) {
            effects.push_back(
                {"weapon " + std::to_string(i), weapons_[i]->effect, weapons_[i]->level});
        }
    }
    capeTest_.Start(std::move(effects), now);
    std::string line = capeTest_.LogLine();
    capeTestMuted_ = true;
    Handle({Event::kCapeTest, {}, now});
    return line;
}

void ShakeController::CapeTestTimer(TimePoint now) {
    Handle({Event::kCapeTest, {}, now});
}

void ShakeController::StepCapeTest(TimePoint at) {
    // The step may have waited behind a slow cape call: its second counts from now.
    const CapeTestStep step = capeTest_.Advance(std::max(at, clock_()));
    if (step.stop) {
        if (ShakeCape* cape = CapeTestCape()) {
            cape->qvStopEffect(step.stop->effect);
        }
    }
    if (step.play) {
        if (ShakeCape* cape = CapeTestCape()) {
            cape->qvPlayEffect(step.play->effect, kPlayForever);
        }
        if (ShakeCape* cape = CapeTestCape()) {
            cape->qvSetEffectLevel(step.play->effect, step.play->level);
        }
    }
    if (step.over) {
        capeTestMuted_ = false;
        ReplayCape();
    }
}

ClockChange ShakeController::FollowGameClock(std::string_view reply, TimePoint at) {
    if (!pause_) {
        return ClockChange::kNone;
    }
    const ClockChange change = pause_->OnAnswer(GetParamText(reply, kClockParam), at);
    // A clock that steps too rarely, or none at all: the feature does nothing, and says so.
    if (pause_->TakeUntellable()) {
        view_.AppendLogLine(kPauseUntellable);
    }
    if (change == ClockChange::kPaused) {
        EnterPause();
    }
    return change;
}

// The values and triggers go on being followed in the pause, with the cape muted and the
// window showing the pause, so that its end can replay them at once.
void ShakeController::EnterPause() {
    StopEffect();
    for (size_t i = 0; i < kWeaponCount; ++i) {
        if (shutDown_) {
            return;
        }
        if (weapons_[i] && held_[i]) {
            if (ShakeCape* cape = LiveCape()) {
                cape->qvStopEffect(weapons_[i]->effect);
            }
            view_.SetWeaponShown(i, false);
        }
    }
    gamePaused_ = true;
    view_.SetLevelText(kNoLevel);
}

void ShakeController::LeavePause() {
    gamePaused_ = false;
    ReplayCape();
    // A cape call may have seen the window close: the window is left as it is then.
    if (shutDown_) {
        return;
    }
    if (!levelLine_.empty()) {
        view_.SetLevelText(levelLine_);
    }
    for (size_t i = 0; i < kWeaponCount; ++i) {
        if (weapons_[i] && held_[i]) {
            view_.SetWeaponShown(i, true);
        }
    }
}

}  // namespace tremblet

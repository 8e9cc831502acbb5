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

// Enables the timer on every way out of the tick, so that no failure stops the polling.
class TimerReenabler {
public:
    explicit TimerReenabler(ShakeView& view) : view_(view) {}
    ~TimerReenabler() { view_.SetTimerEnabled(true); }
    TimerReenabler(const TimerReenabler&) = delete;
    TimerReenabler& operator=(const TimerReenabler&) = delete;

private:
    ShakeView& view_;
};

bool Outstanding(Exchange exchange) {
    return exchange == Exchange::kWaiting || exchange == Exchange::kOverdue;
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
        }
        if (deferred_.empty()) {
            return;
        }
        event = std::move(deferred_.front());
        deferred_.pop_front();
    }
}

std::optional<TimePoint> ShakeController::Deadline() const {
    switch (state_.exchange) {
        case Exchange::kListening:
        case Exchange::kWaiting:
            return state_.sentAt + kReplyWait;
        case Exchange::kOverdue:
            return state_.sentAt + kLateAllowance;
        case Exchange::kIdle:
            break;
    }
    return std::nullopt;
}

bool ShakeController::AnswersRunLate(TimePoint now) const {
    return state_.lastLateAnswer && now - *state_.lastLateAnswer < kLateMemory;
}

void ShakeController::Tick(TimePoint now) {
    view_.SetTimerEnabled(false);
    TimerReenabler reenable(view_);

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
    Ask(now);
}

void ShakeController::Ask(TimePoint now) {
    state_.pollDue = false;
    const bool wasPending = IsPending(state_.FPendingRequests, ShakeRequest);
    try {
        SendRequest(state_.FPendingRequests, link_, ShakeRequest);
    } catch (const std::exception&) {
        state_.exchange = Exchange::kIdle;
        OnFailure();
        return;
    }
    state_.exchange = wasPending ? Exchange::kListening : Exchange::kWaiting;
    state_.sentAt = now;
}

void ShakeController::EndDueWaits(TimePoint now) {
    for (std::optional<TimePoint> deadline = Deadline(); deadline && *deadline <= now;
         deadline = Deadline()) {
        switch (state_.exchange) {
            case Exchange::kListening:
                state_.exchange = Exchange::kIdle;
                OnSilence();
                break;
            case Exchange::kWaiting:
                // The answer may still come and count as late; while answers have run late
                // lately it is probably on its way, so silence waits for the allowance.
                state_.exchange = Exchange::kOverdue;
                if (!AnswersRunLate(*deadline)) {
                    OnSilence();
                }
                break;
            case Exchange::kOverdue:
                state_.exchange = Exchange::kIdle;
                OnSilence();
                break;
            case Exchange::kIdle:
                break;
        }
    }
}

void ShakeController::Arrive(const Arrival& arrival, TimePoint now) {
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
    // Only the answer to a request whose wait ended without it is late; a second answer to
    // one request, or a stray datagram, is played but says nothing about timing.
    if (state_.exchange == Exchange::kOverdue) {
        state_.lastLateAnswer = now;
    }
    state_.exchange = Exchange::kIdle;
    OnReply(*newest);
    // The poll a tick skipped goes now, and the next tick comes an interval after it. A
    // request a reply without a value kept pending waits for the tick, which only listens.
    if (std::exchange(state_.pollDue, false) && !IsPending(state_.FPendingRequests, ShakeRequest)) {
        Ask(now);
        view_.SetTimerInterval(IntervalOf(state_.rate));
    }
}

void ShakeController::OnReply(std::string_view reply) {
    view_.SetStatusText(kReading);
    const std::string valueText = GetParamValue(reply, kShakeParam);
    // A value that does not read as a number counts as no value at all.
    const std::optional<double> value = ParseShakeValue(valueText);
    if (value) {
        shakeValueMissing_ = false;
        RemovePendingRequest(state_.FPendingRequests, ShakeRequest);
        ApplyLevel(ShakeLevel(*value), valueText);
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
    RemovePendingRequest(state_.FPendingRequests, ShakeRequest);
    if (!std::exchange(shakeValueMissing_, true)) {
        StopForNoValue();
    }
}

void ShakeController::StopForNoValue() {
    view_.SetLevelText(kNoLevel);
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
        if (!weapons_[i]) {
            continue;
        }
        // A key the simulator cannot read is left out of the reply: released.
        const bool held = GetParamValue(reply, kWeaponParams[i]) == "1";
        if (held == held_[i]) {
            continue;
        }
        held_[i] = held;
        if (FCape) {
            if (held) {
                FCape->qvPlayEffect(weapons_[i]->effect, kPlayForever);
                FCape->qvSetEffectLevel(weapons_[i]->effect, weapons_[i]->level);
            } else {
                FCape->qvStopEffect(weapons_[i]->effect);
            }
        }
        view_.SetWeaponShown(i, held);
    }
}

// The guns never go on firing on the cape once the simulator is gone.
void ShakeController::ReleaseTriggers() {
    for (size_t i = 0; i < kWeaponCount; ++i) {
        if (weapons_[i] && std::exchange(held_[i], false)) {
            if (FCape) {
                FCape->qvStopEffect(weapons_[i]->effect);
            }
            view_.SetWeaponShown(i, false);
        }
    }
}

void ShakeController::ShowLevel(std::string_view valueText) {
    std::string shown(kLevelPrefix);
    shown += valueText;
    view_.SetLevelText(shown);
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
    if (state_.effect == EffectState::kPaused && FCape) {
        FCape->qvPlayEffect(FEffect, kPlayForever);
    }
    // After a stop for silence or a missing value only a level call sets the effect going
    // again, even at the level it had.
    const bool restarts = state_.effect == EffectState::kStopped;
    state_.effect = EffectState::kPlaying;
    if (static_cast<uint32_t>(level) != state_.FLastLevel || restarts) {
        state_.FLastLevel = static_cast<uint32_t>(level);
        if (FCape) {
            FCape->qvSetEffectLevel(FEffect, level);
        }
        ShowLevel(valueText);
    }
}

void ShakeController::OnFailure() {
    view_.SetStatusText(kTryToRead);
    OnSilence();
}

void ShakeController::OnSilence() {
    RemovePendingRequest(state_.FPendingRequests, ShakeRequest);
    state_.lastLateAnswer.reset();
    state_.pollDue = false;
    if (state_.rate == PollRate::kFast) {
        SetRate(PollRate::kSlow);
        view_.SetLevelText(kNoLevel);
        // Made whatever the effect does; a pause stays a pause.
        StopEffect();
        if (state_.effect == EffectState::kPlaying) {
            state_.effect = EffectState::kStopped;
        }
    }
    ReleaseTriggers();
}

void ShakeController::StopEffect() {
    if (FCape) {
        FCape->qvStopEffect(FEffect);
    }
}

void ShakeController::SetRate(PollRate rate) {
    if (rate != state_.rate) {
        state_.rate = rate;
        view_.SetTimerInterval(IntervalOf(rate));
    }
}

}  // namespace tremblet

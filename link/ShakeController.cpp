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

}  // namespace

void ShakeController::Timer1Timer() {
    view_.SetTimerEnabled(false);
    TimerReenabler reenable(view_);

    if (FCloseRequested) {
        view_.Close();
    }
    // Ticks never overlap: a wait that could not end on time (a modal box held the loop)
    // ends before the next one opens.
    if (state_.waitOpen) {
        OnWaitEnd();
    }
    try {
        SendRequest(state_.FPendingRequests, link_, ShakeRequest);
    } catch (const std::exception&) {
        // A failed send counts as a failed read: there is nothing to wait for.
        view_.SetStatusText(kTryToRead);
        OnSilence();
        return;
    }
    state_.waitOpen = true;
}

void ShakeController::OnArrival(const Arrival& arrival) {
    const auto& datagrams = arrival.datagrams;
    const auto newest = std::find_if(datagrams.rbegin(), datagrams.rend(),
                                     [](const std::string& d) { return IsReply(d); });
    if (newest != datagrams.rend()) {
        if (state_.waitOpen) {
            state_.waitOpen = false;  // answered: this wait is over
            state_.answeredSinceWaitEnd = false;
            if (state_.timing == ReplyTiming::kHeld) {
                state_.timing = ReplyTiming::kBuffered;
            }
        } else {
            // Late for its own wait: it counts for the next one, and answers run behind.
            state_.answeredSinceWaitEnd = true;
            state_.timing = ReplyTiming::kBuffered;
        }
        OnReply(*newest);
        return;
    }
    // A failure after the wait is over belongs to no poll: the next one asks afresh.
    if (arrival.readFailed && state_.waitOpen) {
        view_.SetStatusText(kTryToRead);
        OnSilence();
    }
}

void ShakeController::OnWaitEnd() {
    if (!state_.waitOpen) {
        return;
    }
    state_.waitOpen = false;
    if (std::exchange(state_.answeredSinceWaitEnd, false)) {
        return;
    }
    switch (state_.timing) {
        case ReplyTiming::kBuffered:
            // Answers run behind: this one is probably on its way. Only a second miss in a
            // row is silence.
            state_.timing = ReplyTiming::kHeld;
            RemovePendingRequest(state_.FPendingRequests, ShakeRequest);  // ask again
            break;
        case ReplyTiming::kFresh:
        case ReplyTiming::kHeld:
            OnSilence();
            break;
    }
}

void ShakeController::OnReply(std::string_view reply) {
    view_.SetStatusText(kReading);
    const std::string valueText = GetParamValue(reply, kShakeParam);
    // A value that does not read as a number counts as no value at all.
    const std::optional<double> value = ParseShakeValue(valueText);
    if (value) {
        RemovePendingRequest(state_.FPendingRequests, ShakeRequest);
        ApplyLevel(ShakeLevel(*value), valueText);
    } else {
        view_.SetLevelText(kNoLevel);
        if (state_.effect != EffectState::kPaused) {
            StopEffect();
            state_.effect = EffectState::kStopped;
        }
    }
    SetRate(PollRate::kFast);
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

void ShakeController::OnSilence() {
    RemovePendingRequest(state_.FPendingRequests, ShakeRequest);
    state_.waitOpen = false;
    state_.answeredSinceWaitEnd = false;
    state_.timing = ReplyTiming::kFresh;
    if (state_.rate == PollRate::kSlow) {
        return;
    }
    SetRate(PollRate::kSlow);
    view_.SetLevelText(kNoLevel);
    // Made whatever the effect does; a pause stays a pause.
    StopEffect();
    if (state_.effect == EffectState::kPlaying) {
        state_.effect = EffectState::kStopped;
    }
}

void ShakeController::StopEffect() {
    if (FCape) {
        FCape->qvStopEffect(FEffect);
    }
}

void ShakeController::SetRate(PollRate rate) {
    if (rate != state_.rate) {
        state_.rate = rate;
        view_.SetTimerInterval(rate == PollRate::kFast ? kFastInterval : kSlowInterval);
    }
}

}  // namespace tremblet

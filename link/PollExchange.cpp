#include "link/PollExchange.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace tremblet {
namespace {

// Enables the timer on every way out of the tick, so that no failure stops the polling.
// Once the exchange is stopped the timer stays off.
class TimerReenabler {
public:
    TimerReenabler(PollTimer& timer, const bool& stopped) : timer_(timer), stopped_(stopped) {}
    ~TimerReenabler() {
        if (!stopped_) {
            timer_.SetTimerEnabled(true);
        }
    }
    TimerReenabler(const TimerReenabler&) = delete;
    TimerReenabler& operator=(const TimerReenabler&) = delete;

private:
    PollTimer& timer_;
    const bool& stopped_;
};

}  // namespace

std::optional<TimePoint> PollExchange::Deadline() const {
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

void PollExchange::Tick(TimePoint now) {
    timer_.SetTimerEnabled(false);
    TimerReenabler reenable(timer_, stopped_);
    // What fell due while the loop was held up (a modal box) is decided first.
    EndDueWaits(now);
    if (state_.exchange == Exchange::kWaiting) {
        // One request at a time: the simulator is never asked faster than it answers.
        state_.pollDue = true;
        return;
    }
    if (!Ask()) {
        Silence(true);
    }
}

bool PollExchange::Ask() {
    state_.pollDue = false;
    if (stopped_) {
        state_.exchange = Exchange::kIdle;
        return true;
    }
    const bool wasPending = IsPending(state_.FPendingRequests, request_);
    try {
        SendRequest(state_.FPendingRequests, link_, request_);
    } catch (const std::exception&) {
        state_.exchange = Exchange::kIdle;
        return false;
    }
    state_.exchange = wasPending ? Exchange::kListening : Exchange::kWaiting;
    // The event that led here may have waited behind a slow cape call: the wait starts now.
    state_.sentAt = clock_();
    return true;
}

void PollExchange::EndDueWaits(TimePoint now) {
    // An answer that came within the wait was taken in when it came: nothing came.
    if (const std::optional<TimePoint> deadline = Deadline(); deadline && *deadline <= now) {
        state_.exchange = Exchange::kIdle;
        Silence(false);
    }
}

void PollExchange::OnArrival(const Arrival& arrival, TimePoint at) {
    const auto& datagrams = arrival.datagrams;
    const auto newest = std::find_if(datagrams.rbegin(), datagrams.rend(),
                                     [](const std::string& d) { return IsReply(d); });
    if (newest == datagrams.rend()) {
        // A failure while nothing is asked for belongs to no poll: the next one asks afresh.
        if (arrival.readFailed && state_.exchange != Exchange::kIdle) {
            state_.exchange = Exchange::kIdle;
            Silence(true);
        }
        return;
    }
    state_.exchange = Exchange::kIdle;
    // The poll a tick skipped goes before the reply is followed, whose cape calls may be slow,
    // and the next tick comes an interval after it. A request a reply that does not answer
    // kept pending waits for the tick, which only listens.
    const bool pollDue = std::exchange(state_.pollDue, false);
    bool sendFailed = false;
    if (listener_.Answers(*newest)) {
        RemovePendingRequest(state_.FPendingRequests, request_);
        if (pollDue) {
            sendFailed = !Ask();
            // The reply makes the poll fast: the count starts from the send at that rate.
            state_.rate = PollRate::kFast;
            timer_.SetTimerInterval(IntervalOf(PollRate::kFast));
        }
    }
    listener_.OnReply(*newest, at);
    SetRate(PollRate::kFast);
    listener_.AfterReply();
    // A failed send's silence follows what the reply played, as it would have after it.
    if (sendFailed) {
        Silence(true);
    }
}

void PollExchange::Silence(bool failed) {
    RemovePendingRequest(state_.FPendingRequests, request_);
    state_.pollDue = false;
    const bool wasAnswering = state_.rate == PollRate::kFast;
    SetRate(PollRate::kSlow);
    listener_.OnSilence(failed, wasAnswering);
}

void PollExchange::SetRate(PollRate rate) {
    if (rate != state_.rate) {
        state_.rate = rate;
        timer_.SetTimerInterval(IntervalOf(rate));
    }
}

}  // namespace tremblet

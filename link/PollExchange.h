// The exchange with the simulator alone: the request, its answer, the deadline and the rate.
// It knows the request's text and nothing of what the answers mean: it tells its listener of
// replies, silences and failures, and asks it whether a reply answers the request.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cape/CapeCalls.h"
#include "link/DeviceLink.h"

namespace tremblet {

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

// What one look at the socket found: the simulator's datagrams, oldest first, and whether a
// read failed (as Windows reports after a request met no listener).
struct Arrival {
    std::vector<std::string> datagrams;
    bool readFailed = false;
};

enum class PollRate {
    kFast,  // the fast interval: the simulator answers
    kSlow,  // kSlowInterval: it is silent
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
// Listening is a tick that sent nothing because a reply that did not answer left the request
// pending: nothing is outstanding, so its wait ends in silence as any answer-less wait would.
// Silence, a failed read or a failed send remove the pending request and make the rate slow;
// a failed read or send does so at once.
enum class Exchange { kIdle, kListening, kWaiting };

struct ExchangeState {
    PollRate rate = PollRate::kFast;
    Exchange exchange = Exchange::kIdle;
    TimePoint sentAt{};    // when the outstanding request went out, or the listening tick ran
    bool pollDue = false;  // a tick found the request outstanding: ask when it is answered
    RequestList FPendingRequests;
};

// The poll timer. Its interval takes effect at once: an enabled timer starts counting the new
// interval from now.
class PollTimer {
public:
    virtual ~PollTimer() = default;
    virtual void SetTimerEnabled(bool enabled) = 0;
    virtual void SetTimerInterval(unsigned milliseconds) = 0;
};

// Whoever drives the exchange, told what it found.
class ExchangeListener {
public:
    // Whether the reply answers the request: it is then no longer pending, and the poll a
    // tick skipped goes out before the reply is followed.
    virtual bool Answers(std::string_view reply) = 0;
    // A reply came: follow it. The rate turns fast once this is over...
    virtual void OnReply(std::string_view reply, TimePoint at) = 0;
    // ...and then this follows.
    virtual void AfterReply() = 0;
    // Nothing came by the deadline, or a read or a send failed. wasAnswering: the rate was
    // fast until now, the first silence after answers.
    virtual void OnSilence(bool failed, bool wasAnswering) = 0;

protected:
    ~ExchangeListener() = default;
};

class PollExchange {
public:
    // Starts as `start` says; the timer's interval must match its rate. The clock is read the
    // moment a request goes out: its wait starts then, whatever time the event that sent it
    // carries.
    PollExchange(DatagramLink& link, PollTimer& timer, ExchangeListener& listener, Clock clock,
                 ExchangeState start = {})
        : link_(link),
          timer_(timer),
          listener_(listener),
          clock_(std::move(clock)),
          state_(std::move(start)) {}
    PollExchange(const PollExchange&) = delete;
    PollExchange& operator=(const PollExchange&) = delete;

    // The request's text, without the leading "R". It may change while a request is pending
    // (the aircraft's engines have become known): the pending entry is the new text then, so
    // that its answer clears it.
    void SetRequest(std::string text) {
        std::ranges::replace(state_.FPendingRequests, request_, text);
        request_ = std::move(text);
    }
    std::string_view Request() const { return request_; }
    // The interval of the fast poll, kFastInterval unless set. The timer must be set to it
    // too before the first tick.
    void SetFastInterval(unsigned milliseconds) { fastInterval_ = milliseconds; }
    unsigned IntervalOf(PollRate rate) const {
        return rate == PollRate::kFast ? fastInterval_ : kSlowInterval;
    }

    // The poll timer's tick: ends what is due, and sends the request unless one is
    // outstanding. The timer runs again on every way out, unless the exchange was stopped.
    void Tick(TimePoint now);
    // The simulator's datagrams, taken in as they come: the newest reply is told at once.
    void OnArrival(const Arrival& arrival, TimePoint at);
    // Ends the wait if its deadline has come (or passed); a call before it changes nothing.
    void EndDueWaits(TimePoint now);
    // When EndDueWaits is due next; none while nothing is waited for.
    std::optional<TimePoint> Deadline() const;
    // The window is closing: no request goes out any more, and the timer stays off.
    void Stop() { stopped_ = true; }

    const ExchangeState& State() const { return state_; }

private:
    // Sends the request and starts its wait; false when the send failed.
    bool Ask();
    void Silence(bool failed);
    void SetRate(PollRate rate);

    DatagramLink& link_;
    PollTimer& timer_;
    ExchangeListener& listener_;
    Clock clock_;
    ExchangeState state_;
    std::string request_{ShakeRequest};
    unsigned fastInterval_ = kFastInterval;
    bool stopped_ = false;
};

}  // namespace tremblet

// The poll loop, driven by three events: the poll timer's tick sends the request and opens a
// short wait for the answer; an answer is played the moment it arrives; the end of the wait
// decides whether the simulator has gone silent. The window never blocks on the network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/DeviceLink.h"

namespace tremblet {

inline constexpr unsigned kFastInterval = 50;    // ms, while the simulator answers
inline constexpr unsigned kSlowInterval = 1000;  // ms, while it is silent
inline constexpr unsigned kReplyWaitMs = 8;      // how long a tick's answer is waited for
inline constexpr int32_t kPlayForever = -1;      // repeat count for qvPlayEffect

// The effect calls the controller makes. Their results are not examined.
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

enum class EffectState {
    kStopped,  // not started yet, or stopped for silence, a failed read or a missing value
    kPlaying,  // a level of 2 or more was the last one
    kPaused,   // stopped because the level was 1 or less (FShakePaused)
};

// How the answers keep time with the polls.
enum class ReplyTiming {
    kFresh,     // each answer so far came within its wait, or silence was silence
    kBuffered,  // an answer arrived while no wait was open: answers run behind the polls
    kHeld,      // buffered, and the last wait ended without an answer; the next such is silence
};

// The controller's state. The combinations that occur:
//
//   rate   timing            wait      what comes next
//   fast   fresh             open      an answer is played and closes the wait; none: silence
//   fast   buffered          open      as fresh, but an answer-less end holds instead
//   fast   held              open      an answer: buffered again; none: silence
//   fast   fresh/buffered/   closed    an arrival is played at once (and makes it buffered)
//          held
//   slow   fresh             open      a tick while silent: an answer makes it fast
//   slow   fresh             closed    waiting out the 1000 ms; an arrival is played and
//                                      makes it fast and buffered
//
// An end of the wait after a late answer (answeredSinceWaitEnd) changes nothing. Slow is
// always fresh: silence resets the timing. The effect's state is independent of the rest,
// except that silence while playing makes it stopped.
struct ShakeState {
    PollRate rate = PollRate::kFast;
    EffectState effect = EffectState::kStopped;
    ReplyTiming timing = ReplyTiming::kFresh;
    bool waitOpen = false;
    bool answeredSinceWaitEnd = false;  // an answer arrived since the last wait ended
    uint32_t FLastLevel = 0;            // the level last passed to qvSetEffectLevel
    RequestList FPendingRequests;
};

class ShakeController {
public:
    // Starts fast, stopped, fresh, with no wait open; a test may start it elsewhere. The view's
    // timer interval must match the start's rate.
    ShakeController(DatagramLink& link, ShakeView& view, ShakeState start = {})
        : link_(link), view_(view), state_(std::move(start)) {}
    ShakeController(const ShakeController&) = delete;
    ShakeController& operator=(const ShakeController&) = delete;

    // The cape object the effect calls go to, and the effect's handle; none: no cape calls.
    void SetCape(ShakeCape* cape, int32_t effect) {
        FCape = cape;
        FEffect = effect;
    }
    // Start-up failed in a way that ends the program: the first tick closes the window.
    void RequestClose() { FCloseRequested = true; }

    // The poll timer's tick: closes the window if asked to, ends a wait still open, sends the
    // request unless it is pending, and opens the wait. The timer runs again on every way out.
    void Timer1Timer();
    // The simulator's datagrams, taken in as they come: the newest reply is played at once.
    void OnArrival(const Arrival& arrival);
    // kReplyWaitMs after the tick, unless an answer or a failure closed the wait before.
    void OnWaitEnd();

    bool WaitOpen() const { return state_.waitOpen; }
    const ShakeState& State() const { return state_; }
    bool FShakePaused() const { return state_.effect == EffectState::kPaused; }

private:
    void OnReply(std::string_view reply);
    void ApplyLevel(int32_t level, std::string_view valueText);
    void ShowLevel(std::string_view valueText);  // "Shake level: " and the value as received
    void OnFailedRead();
    void OnSilence();
    void StopEffect();
    void SetRate(PollRate rate);

    DatagramLink& link_;
    ShakeView& view_;
    ShakeCape* FCape = nullptr;
    int32_t FEffect = 0;
    bool FCloseRequested = false;
    ShakeState state_;
};

}  // namespace tremblet

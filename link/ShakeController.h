// The poll tick: one DeviceLink exchange, then play, stop or set the level of the cape's
// effect, and pick the next poll interval.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/DeviceLink.h"
#include "platform/Text.h"

namespace tremblet {

inline constexpr unsigned kFastInterval = 50;    // ms, while the simulator answers
inline constexpr unsigned kSlowInterval = 1000;  // ms, while it is silent
inline constexpr int32_t kPlayForever = -1;      // repeat count for qvPlayEffect

// The effect calls the tick makes. Their results are not examined.
class ShakeCape {
public:
    virtual ~ShakeCape() = default;
    virtual void qvPlayEffect(int32_t effect, int32_t repeatCount) = 0;
    virtual void qvStopEffect(int32_t effect) = 0;
    virtual void qvSetEffectLevel(int32_t effect, int32_t level) = 0;
};

// The parts of the main window the tick works with.
class ShakeView {
public:
    virtual ~ShakeView() = default;
    virtual void SetStatusText(std::string_view text) = 0;  // Label10
    virtual void SetLevelText(std::string_view text) = 0;   // Label7
    virtual void SetTimerEnabled(bool enabled) = 0;
    virtual unsigned TimerInterval() const = 0;
    virtual void SetTimerInterval(unsigned milliseconds) = 0;
    virtual void Close() = 0;  // asks the window to close once the tick is over
};

// How the simulator's answers keep time with the polls. Fresh: each tick's answer comes
// within its wait, or silence is silence. Buffered: an answer to an earlier poll was found
// queued when a tick began, so answers may run behind their polls; see Timer1Timer.
struct ReplyTiming {
    bool buffered = false;
    bool lastTickHadReply = false;
    int missedWaits = 0;   // waits without the own answer, an older one queued, since a hit
    int skippedWaits = 0;  // ticks in a row that did not wait for their own answer
};

// While buffered, after this many missed waits in a row the ticks stop waiting for their
// own answer, except every kProbeEvery-th tick, which finds out whether answers are quick
// again.
inline constexpr int kMissesBeforeSkipping = 8;
inline constexpr int kProbeEvery = 4;

// The main window's run-time fields.
struct FormFields {
    ShakeCape* FCape = nullptr;  // no cape object: the tick makes no cape call
    int32_t FEffect = 0;
    bool FShakePaused = false;
    uint32_t FLastLevel = 0;
    AnsiString FShakeFile;
    bool FCloseRequested = false;
    RequestList FPendingRequests;
    ReplyTiming FReplyTiming;
};

// Runs one tick. Whatever happens in it, the timer is enabled again when it returns.
//
// For freshness, a tick never plays a value that a newer one has replaced: before it sends,
// it takes in the answers to earlier polls already queued and keeps the newest as its
// fallback; its own answer, if it comes within the wait, wins over it. Once answers have
// been found running behind (buffered), one tick without a reply after a tick with one is
// held (nothing changes; its answer is probably on its way) and only a second one in a row
// counts as silence, which makes the timing fresh again.
void Timer1Timer(FormFields& fields, DatagramLink& link, ShakeView& view);

}  // namespace tremblet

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

// The main window's run-time fields.
struct FormFields {
    ShakeCape* FCape = nullptr;  // no cape object: the tick makes no cape call
    int32_t FEffect = 0;
    bool FShakePaused = false;
    uint32_t FLastLevel = 0;
    AnsiString FShakeFile;
    bool FCloseRequested = false;
    RequestList FPendingRequests;
};

// Runs one tick. Whatever happens in it, the timer is enabled again when it returns.
void Timer1Timer(FormFields& fields, DatagramLink& link, ShakeView& view);

}  // namespace tremblet

// What the cape's callers share: the effect calls they make, the number of weapons with
// effects of their own, and the steady clock the program times its events by (the poll's
// waits, the test's steps, the keeper's retries).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tremblet {

using PollClock = std::chrono::steady_clock;
using TimePoint = PollClock::time_point;
// Reads the time. The window reads PollClock; tests read a clock of their own.
using Clock = std::function<TimePoint()>;

inline constexpr int32_t kPlayForever = -1;  // repeat count for qvPlayEffect

// The weapon triggers the cape can play an effect of its own for, each from its own file.
inline constexpr size_t kWeaponCount = 2;

// The effect calls made on the cape. Their results are not examined. A call may handle
// window messages before it returns; the poll loop's handlers still never run nested.
class ShakeCape {
public:
    virtual ~ShakeCape() = default;
    virtual void qvPlayEffect(int32_t effect, int32_t repeatCount) = 0;
    virtual void qvStopEffect(int32_t effect) = 0;
    virtual void qvSetEffectLevel(int32_t effect, int32_t level) = 0;
};

}  // namespace tremblet

// The microsecond clock that devlink-sim's event log, the virtual cape's trace, perf-probe's log
// and the freshness test stamp their events with. On Windows it is QueryPerformanceCounter, one
// counter for every process on the machine, so stamps taken in different processes compare
// directly. devlink-sim built natively for Linux uses the monotonic clock instead.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#endif

namespace tremblet {

// Counter ticks as whole microseconds, rounded down. Whole seconds and the remainder are scaled
// apart: ticks * 1000000 would overflow 64 bits after about 10 days of a 10 MHz counter.
constexpr long long MicrosecondsOf(long long ticks, long long ticksPerSecond) {
    return ticks / ticksPerSecond * 1000000 + ticks % ticksPerSecond * 1000000 / ticksPerSecond;
}

inline long long Microseconds() {
#ifdef _WIN32
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return MicrosecondsOf(count.QuadPart, frequency.QuadPart);
#else
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}

}  // namespace tremblet

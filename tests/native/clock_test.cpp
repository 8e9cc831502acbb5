// The microsecond clock shared by devlink-sim, the virtual cape, perf-probe and the freshness
// test. Natively it reads the monotonic clock; built for Windows (and run under Wine), it reads
// QueryPerformanceCounter.
#include "tools/common/Microseconds.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tremblet {
namespace {

TEST(Microseconds, TicksBecomeWholeMicrosecondsWithoutOverflow) {
    constexpr long long kYear = 365LL * 24 * 3600;
    struct Row {
        long long ticks;
        long long perSecond;
        long long microseconds;
    } const rows[] = {
        {0, 10'000'000, 0},
        {9, 10'000'000, 0},  // rounded down
        {10, 10'000'000, 1},
        {10'000'015, 10'000'000, 1'000'001},
        {3'579'545, 3'579'545, 1'000'000},  // the ACPI timer's rate
        {2'400'000'001, 24'000'000, 100'000'000},
        // A hundred years of a 10 MHz counter: ticks * 1000000 would not fit in 64 bits.
        {100 * kYear * 10'000'000, 10'000'000, 100 * kYear * 1'000'000},
        {100 * kYear * 10'000'000 + 29, 10'000'000, 100 * kYear * 1'000'000 + 2},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MicrosecondsOf(row.ticks, row.perSecond), row.microseconds)
            << row.ticks << " ticks at " << row.perSecond << " per second";
    }
}

// A clock in the wrong unit (counter ticks, milliseconds) shows here: the interval between two
// readings matches the system's monotonic clock, read inside it.
TEST(Microseconds, KeepsPaceWithTheMonotonicClock) {
    const long long before = Microseconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto end = std::chrono::steady_clock::now();
    const long long after = Microseconds();
    const long long inside =
        std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
    EXPECT_GE(after - before, inside - 1);
    EXPECT_LE(after - before, inside + 100'000) << "a preemption of over 100 ms, or a wrong unit";
}

}  // namespace
}  // namespace tremblet

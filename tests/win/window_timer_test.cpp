// The poll timer's wrapper on a real window: its ticks, and when setting the interval
// restarts the count.
#include "platform/Controls.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/win/ImportTable.h"

namespace tremblet {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr UINT_PTR kTimerId = 1;

class WindowTimerTest : public ::testing::Test {
protected:
    WindowTimerTest() {
        window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                  nullptr);
    }
    ~WindowTimerTest() override { DestroyWindow(window_); }

    // The moment of the timer's next tick, if one comes within the time given. Nothing is
    // dispatched: a STATIC has no use for WM_TIMER.
    std::optional<Clock::time_point> NextTick(milliseconds within) {
        const auto end = Clock::now() + within;
        MSG message;
        while (Clock::now() < end) {
            if (PeekMessageW(&message, window_, WM_TIMER, WM_TIMER, PM_REMOVE) &&
                message.wParam == kTimerId) {
                return Clock::now();
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_TIMER);
        }
        return std::nullopt;
    }

    HWND window_ = nullptr;
};

TEST_F(WindowTimerTest, TicksAtItsIntervalOnlyWhileEnabled) {
    ASSERT_NE(window_, nullptr);
    std::printf("SetCoalescableTimer: %s\n", HasCoalescableTimer() ? "used" : "missing, SetTimer");
    WindowTimer timer(50);
    timer.Attach(window_, kTimerId);
    EXPECT_FALSE(NextTick(milliseconds(150))) << "a tick before the timer was enabled";
    timer.SetEnabled(true);
    // Ticks keep to the interval on the whole; one that came late on a busy machine may be
    // followed by an early one, so the span of several is what is checked.
    const std::optional<Clock::time_point> first = NextTick(milliseconds(500));
    ASSERT_TRUE(first);
    std::optional<Clock::time_point> last;
    for (int i = 0; i < 6; ++i) {
        last = NextTick(milliseconds(500));
        ASSERT_TRUE(last) << "the timer stopped ticking";
    }
    const auto span = std::chrono::duration_cast<milliseconds>(*last - *first).count();
    EXPECT_GE(span, 6 * 40);
    EXPECT_LE(span, 6 * 100);
    timer.SetEnabled(false);
    // KillTimer leaves a WM_TIMER already posted in the queue.
    MSG posted;
    PeekMessageW(&posted, window_, WM_TIMER, WM_TIMER, PM_REMOVE);
    EXPECT_FALSE(NextTick(milliseconds(150))) << "a tick after the timer was disabled";
}

// Setting the interval counts it from now, even when it is the one already set: the next
// tick comes one interval after the call, not at the old count's end.
TEST_F(WindowTimerTest, SettingTheIntervalRestartsTheCountEvenWhenItIsTheSame) {
    ASSERT_NE(window_, nullptr);
    for (const unsigned interval : {300u, 200u}) {
        SCOPED_TRACE(interval);
        WindowTimer timer(300);
        timer.Attach(window_, kTimerId);
        timer.SetEnabled(true);
        const auto start = Clock::now();
        EXPECT_FALSE(NextTick(milliseconds(150))) << "a tick before the interval";
        const auto set = Clock::now();
        timer.SetInterval(interval);
        const std::optional<Clock::time_point> tick = NextTick(milliseconds(1000));
        ASSERT_TRUE(tick);
        const auto sinceSet = std::chrono::duration_cast<milliseconds>(*tick - set).count();
        EXPECT_GE(sinceSet, static_cast<long long>(interval) - 30)
            << "the tick came " << std::chrono::duration_cast<milliseconds>(*tick - start).count()
            << " ms after the start: the old count went on";
        EXPECT_EQ(timer.Interval(), interval);
        timer.SetEnabled(false);
    }
}

// SetTimer through this program's import table, counted; SetCoalescableTimer, which the
// wrapper looks up at run time, is the system's own.
struct CountedSetTimer {
    using SetTimerFn = UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC);
    CountedSetTimer() {
        original = reinterpret_cast<SetTimerFn>(
            testing::ReplaceImport("user32.dll", "SetTimer", reinterpret_cast<void*>(&Count)));
        calls = 0;
    }
    ~CountedSetTimer() {
        if (original) {
            testing::ReplaceImport("user32.dll", "SetTimer", reinterpret_cast<void*>(original));
        }
    }
    CountedSetTimer(const CountedSetTimer&) = delete;
    CountedSetTimer& operator=(const CountedSetTimer&) = delete;
    static UINT_PTR WINAPI Count(HWND window, UINT_PTR id, UINT ms, TIMERPROC procedure) {
        ++calls;
        return original(window, id, ms, procedure);
    }
    static inline SetTimerFn original = nullptr;
    static inline int calls = 0;
};

// A timer the system refuses (here: its window is gone) would stop the poll for good without
// a word: an ordinary SetTimer is tried after SetCoalescableTimer, and the refusal of both is
// reported once.
TEST_F(WindowTimerTest, ARefusedTimerFallsBackToSetTimerAndIsReported) {
    HWND gone =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    const CountedSetTimer counted;
    ASSERT_NE(CountedSetTimer::original, nullptr) << "SetTimer is not imported by name";
    std::vector<std::string> reports;
    WindowTimer timer(50);
    timer.Attach(gone, kTimerId, [&](std::string_view text) { reports.emplace_back(text); });
    timer.SetEnabled(true);
    EXPECT_EQ(CountedSetTimer::calls, 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("SetTimer failed: error ", 0), 0u) << reports[0];

    // A timer the system takes says nothing.
    WindowTimer working(50);
    working.Attach(window_, kTimerId, [&](std::string_view text) { reports.emplace_back(text); });
    working.SetEnabled(true);
    EXPECT_TRUE(NextTick(milliseconds(500)));
    EXPECT_EQ(reports.size(), 1u);
    working.SetEnabled(false);
}

}  // namespace
}  // namespace tremblet

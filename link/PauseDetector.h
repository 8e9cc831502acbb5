// Tells from the simulator's clock whether the game is paused. DeviceLink has no key for the
// pause, but the time of day (key 20) stands still while the game is paused and only then: it
// runs faster under time acceleration and slower in slow motion.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tremblet {

// Asks for the shake value, the two weapon triggers and the time of day (20).
inline constexpr std::string_view ShakeRequestWithClock = "/54/180/182/20";
inline constexpr std::string_view kClockParam = "20";

// How long the clock must have been seen standing still, over the answers, before the game
// counts as paused: six answers at the 50 ms poll, well past a slow-motion clock's longest
// step. It is counted from the last answer that showed the clock's text before it moved to
// the one it stands at, so that the stop comes within one poll of 300 ms after the pause...
inline constexpr std::chrono::milliseconds kPauseAfter{300};
// ...unless that answer came longer ago than this (a silence, a late answer): the clock may
// have moved just before the next one, so the count starts there.
inline constexpr std::chrono::milliseconds kSeenMovingWithin{100};
// The clock counts as running finely once it has been seen moving steadily, judged by time
// whatever the poll interval: a new text each time within this long of the one before...
inline constexpr std::chrono::milliseconds kSteadyStepWithin{150};
// ...for at least this long (eight answers at the 50 ms poll). A clock written coarsely, or
// in game ticks slowed down, steps more rarely than that and never qualifies.
inline constexpr std::chrono::milliseconds kSteadyFor{350};
// After this much time of answers (silences left out) without the clock qualifying, the
// pause cannot be told from this simulator's clock: Untellable() says so, once.
inline constexpr std::chrono::seconds kUntellableAfter{10};
// The log box's line then.
inline constexpr std::string_view kPauseUntellableLine =
    "StopWhenPaused: no pause can be told from the clock (key 20)";
// A gap between answers longer than this is a silence: it does not count as time of answers.
inline constexpr std::chrono::milliseconds kAnswersGapAtMost{1000};

enum class ClockChange {
    kNone,     // nothing decided: still running, still paused, or no clock in the answer
    kPaused,   // the clock has just been found standing still
    kResumed,  // the clock moves again after a pause
};

class PauseDetector {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // One answer: its clock text (none when the answer left key 20 out) and when it came.
    // Texts are compared as they are, not as numbers: the simulator writes Java floats, whose
    // text changes exactly when the value does, whatever its form ("12.508333", "5.0E-4").
    ClockChange OnAnswer(std::optional<std::string_view> clockText, TimePoint at);
    bool Paused() const { return paused_; }
    // A clock written coarsely (an hour in two decimals changes every 36 s) stands still for
    // long stretches while the game runs: it never counts as paused.
    bool Fine() const { return fine_; }
    // True exactly once: at the first answer after kUntellableAfter of answers (with the
    // clock or without it) in which the clock never qualified.
    bool TakeUntellable();

private:
    void NoteAnswerTime(TimePoint at);
    void NoteChange(TimePoint at);

    std::optional<std::string> text_;      // the last answer's clock
    TimePoint since_{};                    // since when the clock is taken to stand at text_
    TimePoint lastAt_{};                   // the last answer with the clock
    std::optional<TimePoint> lastChange_;  // the last answer that showed a new text
    TimePoint steadySince_{};              // the first change of the current steady run
    std::optional<TimePoint> lastAnswer_;  // the last answer, with the clock or without
    std::chrono::steady_clock::duration answeredFor_{};
    bool untellableTold_ = false;
    bool fine_ = false;
    bool paused_ = false;
};

}  // namespace tremblet

// Tells from the simulator's clock whether the game is paused. DeviceLink has no key for the
// pause, but the time of day (key 20) stands still while the game is paused and only then: it
// runs faster under time acceleration and slower in slow motion.
#pragma once

#include <array>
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
// The clock counts as running finely once it changed on most of this many answers in a row
// (each compared with the one before it).
inline constexpr size_t kFineWindow = 8;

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

private:
    void NoteStep(bool changed);

    std::optional<std::string> text_;        // the last answer's clock
    TimePoint since_{};                      // since when the clock is taken to stand at text_
    TimePoint lastAt_{};                     // the last answer with the clock
    std::array<bool, kFineWindow> steps_{};  // whether the clock changed, newest at next_
    size_t next_ = 0;
    size_t count_ = 0;
    bool fine_ = false;
    bool paused_ = false;
};

}  // namespace tremblet

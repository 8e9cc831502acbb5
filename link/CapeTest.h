// The order and timing of the window menu's "Test the cape": each effect the program made is
// played for about a second, one after the other, and stopped when its second is over. The
// controller makes the cape calls; this says which are due when.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tremblet {

inline constexpr std::chrono::milliseconds kCapeTestEffectTime{1000};
// The shake's level in the test, before the shake's gain scales it: a middling buffet.
inline constexpr int32_t kCapeTestShakeLevel = 50;

struct CapeTestEffect {
    std::string name;  // as the log line names it: "shake", "weapon 0"
    int32_t effect = 0;
    int32_t level = 0;
};

// What the cape is to do at one moment of the test.
struct CapeTestStep {
    std::optional<CapeTestEffect> stop;  // the effect whose second is over
    std::optional<CapeTestEffect> play;  // the next one, played at its level
    bool over = false;                   // the last one is stopped: the test has ended
};

class CapeTest {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Starts a test of the effects, in their order, due at once. False while a test runs,
    // which goes on unchanged.
    bool Start(std::vector<CapeTestEffect> effects, TimePoint now);
    bool Running() const { return running_; }
    // When Advance has something to do next; none while no test runs.
    std::optional<TimePoint> Due() const;
    // What is due at now: nothing before Due(). The next step is due a second from now.
    CapeTestStep Advance(TimePoint now);
    // The log box's line: "Test: shake, weapon 0, weapon 1".
    std::string LogLine() const;

private:
    std::vector<CapeTestEffect> effects_;
    size_t next_ = 0;  // the effect to play next; past the end: the last one's stop
    bool running_ = false;
    TimePoint due_{};
};

}  // namespace tremblet

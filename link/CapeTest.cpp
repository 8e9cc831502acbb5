/*
 * Walks a list of effects by the times the caller passes in: Start arms it, and an Advance that is
 * due stops the effect before and plays the next, where there is one.
 */
#include "link/CapeTest.h"

#include <utility>

namespace tremblet {

bool CapeTest::Start(std::vector<CapeTestEffect> effects, TimePoint now) {
    if (running_) {
        return false;
    }
    effects_ = std::move(effects);
    next_ = 0;
    running_ = true;
    due_ = now;
    return true;
}

std::optional<CapeTest::TimePoint> CapeTest::Due() const {
    return running_ ? std::optional(due_) : std::nullopt;
}

CapeTestStep CapeTest::Advance(TimePoint now) {
    CapeTestStep step;
    if (!running_ || now < due_) {
        return step;
    }
    // Two effects started at 0 ms and advanced on time: play the first at 0, swap at 1000, stop
    // the second and end at 2000. An empty list ends at once.
    if (next_ > 0) {
        step.stop = effects_[next_ - 1];
    }
    if (next_ < effects_.size()) {
        step.play = effects_[next_];
        ++next_;
        due_ = now + kCapeTestEffectTime;
    } else {
        step.over = true;
        running_ = false;
    }
    return step;
}

std::string CapeTest::LogLine() const {
    if (effects_.empty()) {
        return "Test: no effect to play";
    }
    std::string line = "Test: ";
    for (size_t i = 0; i < effects_.size(); ++i) {
        line += (i > 0 ? ", " : "") + effects_[i].name;
    }
    return line;
}

}  // namespace tremblet

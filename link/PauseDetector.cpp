#include "link/PauseDetector.h"

#include <utility>

namespace tremblet {

ClockChange PauseDetector::OnAnswer(std::optional<std::string_view> clockText, TimePoint at) {
    NoteAnswerTime(at);
    // A reply without the clock says nothing about it, nor about how long it stood.
    if (!clockText || clockText->empty()) {
        return ClockChange::kNone;
    }
    if (!text_ || *text_ != *clockText) {
        if (text_) {
            NoteChange(at);
        }
        since_ = text_ && at - lastAt_ <= kSeenMovingWithin ? lastAt_ : at;
        text_ = std::string(*clockText);
        lastAt_ = at;
        return std::exchange(paused_, false) ? ClockChange::kResumed : ClockChange::kNone;
    }
    lastAt_ = at;
    // Measured between answers: a silence in which the clock stood still counts too.
    if (!paused_ && fine_ && at - since_ >= kPauseAfter) {
        paused_ = true;
        return ClockChange::kPaused;
    }
    return ClockChange::kNone;
}

bool PauseDetector::TakeUntellable() {
    if (fine_ || untellableTold_ || answeredFor_ < kUntellableAfter) {
        return false;
    }
    untellableTold_ = true;
    return true;
}

void PauseDetector::NoteAnswerTime(TimePoint at) {
    if (lastAnswer_ && at - *lastAnswer_ <= kAnswersGapAtMost) {
        answeredFor_ += at - *lastAnswer_;
    }
    lastAnswer_ = at;
}

void PauseDetector::NoteChange(TimePoint at) {
    // Once seen running finely the clock stays trusted: in a pause it stands, and slow motion
    // may step it more rarely.
    if (!lastChange_ || at - *lastChange_ > kSteadyStepWithin) {
        steadySince_ = at;
    }
    lastChange_ = at;
    if (at - steadySince_ >= kSteadyFor) {
        fine_ = true;
    }
}

}  // namespace tremblet

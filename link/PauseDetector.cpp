#include "link/PauseDetector.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tremblet {

ClockChange PauseDetector::OnAnswer(std::optional<std::string_view> clockText, TimePoint at) {
    // A reply without the clock says nothing about it, nor about how long it stood.
    if (!clockText || clockText->empty()) {
        return ClockChange::kNone;
    }
    if (!text_ || *text_ != *clockText) {
        if (text_) {
            NoteStep(true);
        }
        since_ = text_ && at - lastAt_ <= kSeenMovingWithin ? lastAt_ : at;
        text_ = std::string(*clockText);
        lastAt_ = at;
        return std::exchange(paused_, false) ? ClockChange::kResumed : ClockChange::kNone;
    }
    NoteStep(false);
    lastAt_ = at;
    // Measured between answers: a silence in which the clock stood still counts too.
    if (!paused_ && fine_ && at - since_ >= kPauseAfter) {
        paused_ = true;
        return ClockChange::kPaused;
    }
    return ClockChange::kNone;
}

void PauseDetector::NoteStep(bool changed) {
    steps_[next_] = changed;
    next_ = (next_ + 1) % kFineWindow;
    count_ = std::min(count_ + 1, kFineWindow);
    // Once seen running finely the clock stays trusted: the run of answers in a pause is all
    // standing still, and slow motion may change it on fewer answers.
    if (count_ == kFineWindow && std::ranges::count(steps_, true) * 2 > std::ssize(steps_)) {
        fine_ = true;
    }
}

}  // namespace tremblet

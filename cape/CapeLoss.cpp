/*
 * Judges from the result codes of effect calls whether the cape is gone. LossWatch::Lost hands
 * each call to Weigh, which classifies the result and takes the evidence of the first row in
 * kLossRule that fits; Lost then keeps one doubt per kind of call from one call to the next.
 */
#include "cape/CapeLoss.h"

namespace tremblet {
namespace {

constexpr int32_t kDeviceNotConnected = static_cast<int32_t>(0x8007048F);

template <class T>
bool Matches(const std::optional<T>& field, T value) {
    return !field || *field == value;
}

}  // namespace

CallAnswer AnswerOf(int32_t result) {
    if (result >= 0) {
        return CallAnswer::kDone;
    }
    return result == kDeviceNotConnected ? CallAnswer::kNotConnected : CallAnswer::kRefused;
}

Evidence Weigh(const EffectCallResult& call) {
    const CallAnswer answer = AnswerOf(call.result);
    for (const LossRow& row : kLossRule) {
        if (Matches(row.call, call.call) && Matches(row.effect, call.effect) &&
            Matches(row.playing, call.playing) && Matches(row.answer, answer)) {
            return row.evidence;
        }
    }
    return Evidence::kNothing;
}

bool LossWatch::Lost(const EffectCallResult& call) {
    // For ready effects, a refused play and then a refused level leave two separate doubts; a
    // second refused play reports the loss, unless a successful play came between.
    bool& doubted = doubted_[static_cast<size_t>(call.call)];
    switch (Weigh(call)) {
        case Evidence::kNothing:
            return false;
        case Evidence::kAnswered:
            doubted = false;
            return false;
        case Evidence::kRefused:
            if (doubted) {
                Clear();
                return true;
            }
            doubted = true;
            return false;
        case Evidence::kGone:
            Clear();
            return true;
    }
    return false;
}

}  // namespace tremblet

// When the effect calls say that the cape is gone. An SDK may refuse a harmless call (a stop of
// an effect that is not playing, a call on handle 0 after a failed qvCreateEffect): a loss is
// decided from what the calls say together, by the table below. Portable.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tremblet {

enum class EffectCall { kPlay, kStop, kLevel };

// What the keeper knows of the effect a call went to.
enum class EffectKnown {
    kReady,      // made and loaded on this cape
    kNotLoaded,  // made, but its file was refused: played all the same, it proves nothing
    kUnknown,    // a handle the cape never gave (0 after a failed qvCreateEffect)
};

// A call's result as the rule reads it.
enum class CallAnswer {
    kDone,          // not negative
    kNotConnected,  // HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED): the SDK says it is gone
    kRefused,       // any other failure
};
CallAnswer AnswerOf(int32_t result);

// What one call's result says of the cape.
enum class Evidence {
    kNothing,   // nothing either way
    kAnswered,  // the cape took the call: the doubt about this kind of call is cleared
    kRefused,   // a doubt; the same kind of call refused again, with no success between: lost
    kGone,      // lost at once
};

// One row: a field left empty matches anything. The first matching row decides.
struct LossRow {
    std::optional<EffectCall> call;
    std::optional<EffectKnown> effect;
    std::optional<bool> playing;  // as the keeper last knew the effect
    std::optional<CallAnswer> answer;
    Evidence evidence;
};

// clang-format off
inline constexpr LossRow kLossRule[] = {
    // call               effect                   playing  answer                     evidence
    {std::nullopt,        EffectKnown::kUnknown,   {},      std::nullopt,              Evidence::kNothing},
    {std::nullopt,        EffectKnown::kNotLoaded, {},      std::nullopt,              Evidence::kNothing},
    {EffectCall::kStop,   EffectKnown::kReady,     false,   std::nullopt,              Evidence::kNothing},
    {std::nullopt,        EffectKnown::kReady,     {},      CallAnswer::kDone,         Evidence::kAnswered},
    {std::nullopt,        EffectKnown::kReady,     {},      CallAnswer::kNotConnected, Evidence::kGone},
    {std::nullopt,        EffectKnown::kReady,     {},      CallAnswer::kRefused,      Evidence::kRefused},
};
// clang-format on

struct EffectCallResult {
    EffectCall call;
    EffectKnown effect;
    bool playing;  // before the call
    int32_t result;
};

Evidence Weigh(const EffectCallResult& call);

// The rule over a run of calls: each kind of call keeps its own doubt.
class LossWatch {
public:
    // True when this call, with those before it, says that the cape is gone.
    bool Lost(const EffectCallResult& call);
    void Clear() { doubted_ = {}; }

private:
    std::array<bool, 3> doubted_{};  // by EffectCall
};

}  // namespace tremblet

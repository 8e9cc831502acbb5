// From the simulator's shake value text to the cape's effect level.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tremblet {

// Reads a text of digits and at most one full stop as a decimal number, whatever the
// locale: "." is 0, "5." is 5, ".5" is 0.5. Anything else (two full stops, other
// characters, an empty text) is not a number. Digits beyond the double range read as
// infinity.
std::optional<double> ParseShakeValue(std::string_view text);

// The value times 100, the product taken with a 64-bit significand and rounded half to
// even. Products past the signed 32-bit range saturate at its largest value.
int32_t ShakeLevel(double value);

// The shake's gain in percent ("ShakeGain") when the settings give none.
inline constexpr int32_t kDefaultShakeGain = 100;

// The level scaled by a gain in percent, (level * gain + 50) / 100, at most 100; a level of 0
// or less is left as it is. At the default gain every level is left as it is, however large,
// so that the program without the setting makes exactly the calls it always made.
int32_t ScaleShakeLevel(int32_t level, int32_t gain);

}  // namespace tremblet

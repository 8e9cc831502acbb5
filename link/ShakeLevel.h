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

}  // namespace tremblet

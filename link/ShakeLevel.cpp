#include "link/ShakeLevel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tremblet {

// The threshold cases depend on it: 0.015 must give 1, which a product rounded to double
// first (exactly 1.5) would not.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the level product needs the x87 extended format");

std::optional<double> ParseShakeValue(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
        std::count(text.begin(), text.end(), '.') > 1) {
        return std::nullopt;
    }
    if (text.find_first_of("0123456789") == std::string_view::npos) {
        return 0.0;  // a lone full stop: both parts empty
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large, or too small to tell from zero: a nonzero digit before the stop says which.
        const std::string_view whole = text.substr(0, text.find('.'));
        const bool large = whole.find_first_not_of('0') != std::string_view::npos;
        return large ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int32_t ShakeLevel(double value) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const long double product = static_cast<long double>(value) * 100.0L;
    if (std::isnan(product)) {
        return 0;
    }
    if (product >= static_cast<long double>(kMax) + 0.5L) {
        return kMax;
    }
    if (product <= static_cast<long double>(kMin) - 0.5L) {
        return kMin;
    }
    // The default rounding mode rounds an exact half to the even neighbour.
    return static_cast<int32_t>(std::nearbyint(product));
}

int32_t ScaleShakeLevel(int32_t level, int32_t gain) {
    if (gain == kDefaultShakeGain || level <= 0) {
        return level;
    }
    constexpr int64_t kMaxScaled = 100;
    const int64_t scaled = (static_cast<int64_t>(level) * gain + 50) / 100;
    return static_cast<int32_t>(std::min(scaled, kMaxScaled));
}

}  // namespace tremblet

// libFuzzer target: any datagram through the value and level conversion. The value is checked
// against what the value means rather than against how it is read:
//  - only digits and full stops are ever taken from a reply;
//  - a value is what the C library reads as a decimal number from the same text, with a "0" in
//    front and behind a closing full stop ("." is 0, "5." is 5), and only such a text is a
//    value: the nearest double, as strtod gives it in the "C" locale;
//  - zeros in front, or behind the full stop, change no value;
//  - the level is never negative, is the value times 100 to within half a step while that fits,
//    saturates past it, and never falls as the value rises.
#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "link/DeviceLink.h"
#include "link/ShakeLevel.h"

namespace {

using tremblet::ParseShakeValue;
using tremblet::ShakeLevel;

// The number the C library reads from the whole text, or none when it stops short.
std::optional<double> ReadByTheCLibrary(const std::string& text) {
    std::string decimal = "0" + text;
    if (decimal.back() == '.') {
        decimal += '0';
    }
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(decimal.c_str(), &end);
    if (end != decimal.c_str() + decimal.size()) {
        return std::nullopt;
    }
    return number;
}

bool SameValue(double a, double b) {
    // Below the normal range the reader may keep a subnormal or flush it to zero.
    return a == b || (std::fabs(a) < DBL_MIN && std::fabs(b) < DBL_MIN);
}

void CheckLevel(double number) {
    const int32_t level = ShakeLevel(number);
    if (level < 0) {
        std::abort();  // no minus sign can get through, so no negative level either
    }
    const double product = number * 100.0;
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    if (product >= kMax + 1.0) {
        if (level != std::numeric_limits<int32_t>::max()) {
            std::abort();  // past the range: the largest level, never a wrapped one
        }
    } else if (product < kMax - 1.0 && std::fabs(level - product) > 0.5 + 1e-9 * product) {
        std::abort();
    }
    // A slightly larger value never gives a smaller level.
    if (std::isfinite(number) && ShakeLevel(std::nextafter(number, INFINITY)) < level) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool cLocale = std::setlocale(LC_NUMERIC, "C") != nullptr;
    if (!cLocale) {
        std::abort();
    }
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const std::string value = tremblet::GetParamValue(reply, "54");
    if (value.find_first_not_of("0123456789.") != std::string::npos) {
        std::abort();  // only digits and full stops are ever taken
    }
    const std::optional<double> number = ParseShakeValue(value);
    const std::optional<double> meant = value.empty() ? std::nullopt : ReadByTheCLibrary(value);
    if (number.has_value() != meant.has_value() || (number && !SameValue(*number, *meant))) {
        std::abort();
    }
    if (!number) {
        return 0;
    }
    const std::optional<double> zeroInFront = ParseShakeValue("0" + value);
    const std::optional<double> zeroBehind =
        value.find('.') != std::string::npos ? ParseShakeValue(value + "0") : number;
    if (!zeroInFront || *zeroInFront != *number || !zeroBehind || *zeroBehind != *number) {
        std::abort();
    }
    CheckLevel(*number);
    return 0;
}

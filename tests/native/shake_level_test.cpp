#include "link/ShakeLevel.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace tremblet {
namespace {

constexpr int32_t kMaxLevel = std::numeric_limits<int32_t>::max();

TEST(ParseShakeValue, ReadsDigitsWithAtMostOneFullStop) {
    struct Row {
        std::string_view text;
        std::optional<double> expected;
    } const rows[] = {
        {"0.35", 0.35},
        {"1", 1.0},
        {".", 0.0},
        {"5.", 5.0},
        {".5", 0.5},
        {"007.50", 7.5},
        {"1.2.3", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"1e5", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ParseShakeValue(row.text), row.expected) << row.text;
    }
}

TEST(ParseShakeValue, NumbersBeyondTheDoubleRange) {
    const std::string huge(400, '9');
    EXPECT_EQ(ParseShakeValue(huge), std::numeric_limits<double>::infinity());
    EXPECT_EQ(ParseShakeValue("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(ShakeLevel, RoundsAnExtendedProductHalfToEven) {
    struct Row {
        std::string_view text;
        int32_t level;
    } const rows[] = {
        {"0.015", 1},  // the double lies just below 0.015, and so does the exact product
        {"0.02", 2},   {"0.025", 3},  {"0.005", 1},
        {"0.125", 12},  // an exact half goes to the even neighbour
        {"0.135", 14}, {"0.35", 35},  {"0.351", 35},
        {"0.36", 36},  {"0.01", 1},   {"0.00", 0},
        {".", 0},      {"1.00", 100}, {"21474836.47", 2147483647},
    };
    for (const Row& row : rows) {
        const std::optional<double> value = ParseShakeValue(row.text);
        ASSERT_TRUE(value) << row.text;
        EXPECT_EQ(ShakeLevel(*value), row.level) << row.text;
    }
}

TEST(ShakeLevel, SaturatesBeyondTheSigned32BitRange) {
    // 21474836.475 times 100 rounds to 2147483648, one past the largest level.
    EXPECT_EQ(ShakeLevel(*ParseShakeValue("21474836.475")), kMaxLevel);
    EXPECT_EQ(ShakeLevel(*ParseShakeValue("4294967296.01")), kMaxLevel);  // no wrap to 1
    EXPECT_EQ(ShakeLevel(*ParseShakeValue("92233720368547758.08")), kMaxLevel);
    EXPECT_EQ(ShakeLevel(1e300), kMaxLevel);
    EXPECT_EQ(ShakeLevel(std::numeric_limits<double>::infinity()), kMaxLevel);
}

// The gain scales the rounded level; the rules on the level (1 or less stops) then apply to
// the scaled one. At the default gain every level is left as it is, however large.
TEST(ScaleShakeLevel, GainsValuesTheCapAndTheStopThreshold) {
    struct Row {
        std::string_view value;
        int32_t gain;
        int32_t level;
    } const rows[] = {
        {"0.30", 200, 60},
        {"0.60", 200, 100},  // capped
        {"0.70", 200, 100},
        {"0.01", 200, 2},  // 1 becomes 2: it plays
        {"0.004", 200, 0},
        {"0.00", 400, 0},  // nothing to scale: stops
        {"0.35", 100, 35},
        {"1.50", 100, 150},  // the default: as ever, uncapped
        {"21474836.47", 100, kMaxLevel},
        {"21474836.47", 400, 100},  // no overflow on the way
        {"0.35", 50, 18},
        {"0.35", 10, 4},  // (35 * 10 + 50) / 100
        {"0.14", 10, 1},
        {"0.15", 10, 2},  // down to the stop threshold, and just over
        {"0.25", 400, 100},
        {"0.24", 400, 96},
        {"0.33", 150, 50},
        {"0.05", 10, 1},
        {"1.00", 10, 10},
        {"0.02", 25, 1},
    };
    for (const Row& row : rows) {
        const std::optional<double> value = ParseShakeValue(row.value);
        ASSERT_TRUE(value) << row.value;
        EXPECT_EQ(ScaleShakeLevel(ShakeLevel(*value), row.gain), row.level)
            << row.value << " at " << row.gain;
    }
}

}  // namespace
}  // namespace tremblet

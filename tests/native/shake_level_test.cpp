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

}  // namespace
}  // namespace tremblet

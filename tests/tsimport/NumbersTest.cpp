/*
 * Checks FormatFixed and FixedWidth against std::to_chars, whose output is taken as the right
 * answer. Both tests send their values through ExpectSameAsReference, which compares the text byte
 * for byte and the width with that text's length. The first test runs chosen edge cases at six
 * precisions; the second generates 600,000 comparisons around decimal ties and over plain random
 * values.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "tsimport/survey/Numbers.h"

namespace {

std::string Reference(double value, int decimals) {
    // The longest text asked for is the largest double with 12 decimals: 309 digits, the point and
    // 12 more make 322 characters, so 400 are enough.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminating null, so the end has to come from result.ptr.
    return std::string(buffer, result.ptr);
}

void ExpectSameAsReference(double value, int decimals) {
    const std::string expected = Reference(value, decimals);
    EXPECT_EQ(tsimport::FormatFixed(value, decimals), expected) << value << " to " << decimals;
    EXPECT_EQ(tsimport::FixedWidth(value, decimals), expected.size()) << value << " to " << decimals;
}

// The fast way must give std::to_chars's bytes, ties and the values beside them included.
TEST(NumbersTest, FixedIsTheSameTextAsToChars) {
    const double cases[] = {0.0,
                            -0.0,
                            -0.0004,  // rounds to "-0.000"
                            0.0005,   // the nearest double is below the tie
                            0.0015,
                            2.5,  // true ties round to even
                            3.5,
                            0.125,
                            -0.125,
                            1.0005,
                            999.9995,
                            9.9999999,
                            123456.7895,
                            -6543210.1235,
                            359.9999995,
                            0x1p52 / 1000,  // where the fast way hands over
                            1e15,
                            1e300,
                            -1e-300,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (const double value : cases) {
        for (const int decimals : {0, 1, 3, 6, 9, 12}) ExpectSameAsReference(value, decimals);
    }
}

TEST(NumbersTest, FixedAgreesWithToCharsOnManyValuesNearDecimals) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> whole(-10'000'000'000, 10'000'000'000);
    std::uniform_int_distribution<int> nudge(-3, 3);
    for (int i = 0; i < 200'000; ++i) {
        // With 3 decimals, a whole of 1234 gives 1.2345, midway between 1.234 and 1.235.
        const int decimals = i % 2 == 0 ? 3 : 6;
        // Values near a half of the last place, where a careless rounding goes wrong.
        double value = (static_cast<double>(whole(random)) + 0.5) / std::pow(10.0, decimals);
        // Counts step towards zero from either side: 2 moves the value two doubles up, -3 three
        // doubles down, and 0 leaves it on the computed tie.
        for (int step = nudge(random); step != 0; step += step > 0 ? -1 : 1) {
            value = std::nextafter(value, step > 0 ? 1e300 : -1e300);
        }
        ExpectSameAsReference(value, decimals);
        ExpectSameAsReference(value * 1e3, decimals);
        ExpectSameAsReference(static_cast<double>(random()) / 1e12, decimals);
    }
}

}  // namespace

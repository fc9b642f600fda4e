/*
 * Compares tsimport's number formatting with std::to_chars, character by character, in two groups:
 * a fixed count of decimals, and the shortest text that reads back as the value. In each group a
 * helper makes the reference text and a second one checks the tsimport functions against it. The
 * tests feed these helpers chosen edge values first, then many random ones. The generators have
 * constant seeds, so a failure comes again on the next run with the same standard library.
 * Mismatches are expectations, not assertions, so one bad value does not hide the others.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "tsimport/survey/Numbers.h"

namespace {

// The buffer holds the longest case used here: the largest double has 309 digits before the point,
// and with a sign, the point and 12 decimals that makes 323. to_chars writes no terminating NUL,
// so the string's end comes from result.ptr.
std::string Reference(double value, int decimals) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

void ExpectSameAsReference(double value, int decimals) {
    const std::string expected = Reference(value, decimals);
    EXPECT_EQ(tsimport::FormatFixed(value, decimals), expected) << value << " to " << decimals;
    EXPECT_EQ(tsimport::FixedWidth(value, decimals), expected.size()) << value << " to " << decimals;
}

// The fast way must give std::to_chars's bytes, ties and the values beside them included.
TEST(NumbersTest, FixedIsTheSameTextAsToChars) {
    // Rounding can also lengthen a number: 9.9999999 to 6 decimals becomes "10.000000", one digit
    // more before the point, which the width must count as well.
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
        // The count of decimals decides whether a value is a tie: 2.5 is one at 0 decimals and
        // gives "2", 3.5 gives "4", but at 1 decimal both are exact.
        for (const int decimals : {0, 1, 3, 6, 9, 12}) ExpectSameAsReference(value, decimals);
    }
}

TEST(NumbersTest, FixedAgreesWithToCharsOnManyValuesNearDecimals) {
    std::mt19937_64 random(7);
    // Divided by 1000 these reach about ten million, and by a million about ten thousand.
    std::uniform_int_distribution<std::int64_t> whole(-10'000'000'000, 10'000'000'000);
    std::uniform_int_distribution<int> nudge(-3, 3);
    for (int i = 0; i < 200'000; ++i) {
        const int decimals = i % 2 == 0 ? 3 : 6;
        // Values near a half of the last place, where a careless rounding goes wrong.
        double value = (static_cast<double>(whole(random)) + 0.5) / std::pow(10.0, decimals);
        // Moves the value up to three representable doubles up or down, bringing step one nearer
        // to zero each time, so both sides of the half are met as well as the half itself.
        for (int step = nudge(random); step != 0; step += step > 0 ? -1 : 1) {
            value = std::nextafter(value, step > 0 ? 1e300 : -1e300);
        }
        ExpectSameAsReference(value, decimals);
        // The same digits three places higher: the half is no longer at the last decimal, and
        // values reach about 1e10.
        ExpectSameAsReference(value * 1e3, decimals);
        // Plain values from 0 to about 1.8e7, with no tie aimed at.
        ExpectSameAsReference(static_cast<double>(random()) / 1e12, decimals);
    }
}

// The type matters: 0.1f is "0.1" as a float, but widened to double it would need many more digits
// to read back.
template <class T>
std::string ShortestReference(T value) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The "x" shows that AppendShortest keeps what the string already holds. The cast to double serves
// only the failure message.
template <class T>
void ExpectShortestAsToChars(T value) {
    EXPECT_EQ(tsimport::FormatShortest(value), ShortestReference(value)) << static_cast<double>(value);
    std::string appended = "x";
    tsimport::AppendShortest(appended, value);
    EXPECT_EQ(appended, "x" + ShortestReference(value)) << static_cast<double>(value);
}

// Both arguments of nextafter have type T, so a float moves by a float's step; a double's step
// would be lost on rounding back. The limits are finite, so a step up from the largest value stays
// there and never reaches infinity, while NaN stays NaN.
template <class T>
T Nudged(T value, int steps) {
    for (; steps != 0; steps += steps > 0 ? -1 : 1) {
        value =
            std::nextafter(value, steps > 0 ? std::numeric_limits<T>::max() : -std::numeric_limits<T>::max());
    }
    return value;
}

// The shortest text must be std::to_chars's own: where fixed digits give way to an exponent, at
// the edges of the values taken without the library, beside powers of ten and two, and ties.
TEST(NumbersTest, ShortestIsTheSameTextAsToChars) {
    // to_chars takes the shorter of the two notations: 0.0005 becomes "5e-04", five characters
    // against six, while 1234.5 stays as it is.
    const double doubles[] = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              0.1,
                              0.3,
                              0.1 + 0.2,
                              1e-7,
                              9.999999e-8,
                              1.5e-7,
                              1e15,
                              999999999999999.0,
                              1e15 - 0.125,
                              123456789012345.6,
                              100000000.0,
                              1e21,
                              1e22,
                              0x1p53,
                              0x1p53 - 1,
                              0x1p52,
                              0x1p52 + 0.5,
                              4503599627370495.5,
                              2.0,
                              1024.0,
                              6003747.855,
                              6002231.127869046,
                              435163.90185163927,
                              0.0005,
                              5e-4,
                              1234.5,
                              1e16,
                              12345678901234567.0,
                              9007199254740993.0,
                              1.7976931348623157e308,
                              4.9e-324,
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (const double value : doubles) {
        // Two steps either way, each with both signs. Around 0.0 this gives the smallest
        // subnormals, and around infinity the largest finite values.
        for (int steps = -2; steps <= 2; ++steps) {
            ExpectShortestAsToChars(Nudged(value, steps));
            ExpectShortestAsToChars(-Nudged(value, steps));
        }
    }
    const float floats[] = {0.0f,      5e-4f, 0.001f, 0.0165f,   1.0f, 0.5f,
                            999999.0f, 1e6f,  1e-3f,  123456.7f, 0.1f};
    for (const float value : floats) {
        for (int steps = -2; steps <= 2; ++steps) ExpectShortestAsToChars(Nudged(value, steps));
    }
    for (int power = -12; power <= 17; ++power) {
        for (int steps = -3; steps <= 3; ++steps) {
            ExpectShortestAsToChars(Nudged(std::pow(10.0, power), steps));
            // The power is made a float before it is nudged, so the steps are between neighbouring
            // floats.
            ExpectShortestAsToChars(Nudged(static_cast<float>(std::pow(10.0, power)), steps));
        }
    }
}

TEST(NumbersTest, ShortestAgreesWithToCharsOnManyValues) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> coordinate(-1e7, 1e7);
    std::uniform_real_distribution<double> decade(-9, 17);
    for (int i = 0; i < 100'000; ++i) {
        // As a file gives them (few digits), as a computation gives them (all 17), of every size.
        const double computed = coordinate(random);
        ExpectShortestAsToChars(computed);
        ExpectShortestAsToChars(std::round(computed * 1000) / 1000);
        // The exponent is drawn evenly, so small sizes come as often as large ones, from 1e-9 to
        // 1e17; a plain even draw would give almost only large values.
        const double sized = std::pow(10.0, decade(random));
        ExpectShortestAsToChars(sized);
        ExpectShortestAsToChars(std::round(sized));
        ExpectShortestAsToChars(static_cast<float>(sized));
        // Multiples of 0.0005 from 0 to 1, both ends included.
        ExpectShortestAsToChars(static_cast<float>(random() % 2001) / 2000.0f);
        // Any bit pattern may come, infinities, NaN and subnormals too. None needs leaving out,
        // since texts are compared and not values.
        const std::uint64_t bits = random();
        double any = 0;
        std::memcpy(&any, &bits, sizeof any);
        ExpectShortestAsToChars(any);
    }
}

}  // namespace

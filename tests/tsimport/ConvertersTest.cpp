/*
 * Checks how number texts become values in the host's units, both through the direct functions
 * ParseNumber and ConvertToHostUnit and through the reference-counted converters that the factory
 * hands out by code. A text is first read as a number, then scaled or, for
 * degrees-minutes-seconds, taken apart by its digits. A refused text gives false and leaves the
 * output as it was, which several tests prove by filling the output with a marker first. Other
 * tests demand that different routes to one number, such as another spelling or the interface, end
 * in the same double.
 */
#include "tsimport/host/Converters.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/Utf8.h"

namespace {

using tsimport::Unit;

// One row of the conversion table: `text` is what the import file holds in `unit`, `expected` the
// same quantity in the host's unit, which is degrees, metres, millimetres of mercury or degrees
// Celsius.
struct ConversionCase {
    const char* name;
    Unit unit;
    const char* text;
    double expected;
};

// Expected values are written the way a surveyor would work them out.
const ConversionCase kConversions[] = {
    {"dms_degrees_minutes_seconds", Unit::DegreesMinutesSeconds, "10.3015", 10 + 30 / 60.0 + 15 / 3600.0},
    {"dms_further_digits_are_seconds", Unit::DegreesMinutesSeconds, "10.301525",
     10 + 30 / 60.0 + 15.25 / 3600.0},
    {"dms_short_fraction_is_minutes", Unit::DegreesMinutesSeconds, "10.3", 10.5},
    {"dms_whole_degrees", Unit::DegreesMinutesSeconds, "270", 270},
    {"dms_negative", Unit::DegreesMinutesSeconds, "-0.0030", -0.5 / 60.0},
    {"dms_exponent_moves_the_point", Unit::DegreesMinutesSeconds, "1.03015e1", 10 + 30 / 60.0 + 15 / 3600.0},
    {"dms_largest_minutes_and_seconds", Unit::DegreesMinutesSeconds, "359.5959",
     359 + 59 / 60.0 + 59 / 3600.0},
    {"degrees_unchanged", Unit::Degrees, "10.3", 10.3},
    {"gons", Unit::Gons, "100", 90},
    {"mils", Unit::Mils, "1600", 90},
    {"metres_unchanged", Unit::Metres, "25.5", 25.5},
    {"us_survey_feet", Unit::UsSurveyFeet, "3937", 1200},
    {"international_feet", Unit::InternationalFeet, "10", 3.048},
    {"millimetres_of_mercury_unchanged", Unit::MillimetresOfMercury, "760", 760},
    {"inches_of_mercury", Unit::InchesOfMercury, "30", 762},
    {"celsius_unchanged", Unit::Celsius, "-5.5", -5.5},
    {"fahrenheit_boiling", Unit::Fahrenheit, "212", 100},
    {"fahrenheit_freezing", Unit::Fahrenheit, "32", 0},
};

TEST(ConvertersTest, ConvertEachUnitIntoTheHostUnit) {
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.name);
        double value = -1;
        ASSERT_TRUE(tsimport::ConvertToHostUnit(c.unit, c.text, value));
        // The tolerance is relative above 1 and absolute below it: an expected 1200 may be off by
        // 1.2e-9, an expected -0.5 / 60 by 1e-12.
        EXPECT_NEAR(value, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)));
    }
}

TEST(ConvertersTest, KilopascalsUseTheConventionalMillimetreOfMercury) {
    double value = 0;
    ASSERT_TRUE(tsimport::ConvertToHostUnit(Unit::Kilopascals, "1", value));
    // The tolerance is narrow enough to fix the constant beyond three decimals: 133.322387 Pa
    // gives 7.500616, within 1e-5, while exactly 133.322 Pa would give 7.500638 and fail.
    EXPECT_NEAR(value, 7.50062, 1e-5);  // 1 mmHg is 133.322 Pa
}

TEST(ConvertersTest, DegreesMinutesSecondsRejectSixtyMinutesOrSeconds) {
    // In D.MMSS the first two decimals are minutes and the next two seconds, so these texts hold
    // 60 minutes, 60 seconds and 99 minutes. Each is a valid decimal number and is refused for its
    // fields alone.
    for (const char* text : {"10.6000", "10.3060", "10.99"}) {
        SCOPED_TRACE(text);
        double value = 7;
        EXPECT_FALSE(tsimport::ConvertToHostUnit(Unit::DegreesMinutesSeconds, text, value));
        EXPECT_EQ(value, 7);
    }
}

TEST(ConvertersTest, NumberSyntax) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // The accepted form is at most one sign, at least one digit with an optional point anywhere
    // around the digits, and an optional exponent that needs digits of its own. The whole text
    // must match, so blanks, a decimal comma and trailing characters refuse it; 1e999 has the
    // right form but is too large for a double.
    const Case cases[] = {
        {"+2", true},    {"2.", true},    {".5", true},   {"1e2", true},   {"1.5E-1", true},
        {"-0", true},    {"007", true},   {"", false},    {".", false},    {"+", false},
        {"1e", false},   {"1E+", false},  {"2-", false},  {"14,7", false}, {" 1", false},
        {"1 ", false},   {"0x10", false}, {"inf", false}, {"nan", false},  {"1e999", false},
        {"1..2", false}, {"e5", false},   {"--1", false}, {"+-1", false},  {"-+1", false},
        {"+inf", false}, {"-nan", false}, {".e5", false}, {"-.", false},   {"1e999x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = 0;
        EXPECT_EQ(tsimport::ParseNumber(c.text, value), c.accepted);
    }
}

TEST(ConvertersTest, TooSmallANumberReadsAsZero) {
    // Starting from 1 shows that the zero is really written: std::from_chars reports such a number
    // as out of range and leaves its output alone, so success here takes separate handling.
    double value = 1;
    ASSERT_TRUE(tsimport::ParseNumber("1e-400", value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(tsimport::ConvertToHostUnit(Unit::DegreesMinutesSeconds, "1e-400", value));
    EXPECT_EQ(value, 0);
}

// A decimal number is read straight from its text, a D.MMSS number from views of its digits unless an
// exponent moves the point; each spelling of one number must still give the same double.
TEST(ConvertersTest, SpellingsOfOneNumberConvertToTheSameBits) {
    // The text has 77 characters, 74 of them after the point. Its second spelling drops the point
    // and adds the exponent -74, which is the size less the two whole digits and the point.
    const std::string longSeconds = "10.3015" + std::string(70, '7');
    // The first text of each row is the reference for the others. As D.MMSS the row of 10.3 means
    // 10 degrees 30 minutes, so 103e-1 must have its point moved before minutes are cut out;
    // reading its digits as they stand would give 103 degrees.
    const std::vector<std::vector<std::string>> spellings = {
        {"10.3015", "1.03015e1", "1030.15e-2", "0.0103015E+3", "+10.30150", "010.3015e0"},
        {"10.3", "1.03e1", "103e-1", "10.30"},
        {"270", "2.7e2", "27000e-2", "270.", "+0270.0000"},
        {"-0.0030", "-3e-3", "-.003", "-0.3E-2"},
        {"0.000015", "1.5e-5", ".15e-4"},
        {"359.59591234567", "3.5959591234567e2", "35959591234567e-11"},
        {longSeconds,
         longSeconds.substr(0, 2) + longSeconds.substr(3) + "e-" + std::to_string(longSeconds.size() - 3)},
        {"1e-400", "0.0001e-396", "-1e-400", "0"},
    };
    for (const auto& same : spellings) {
        // The units cover the different kinds of work: digits split into fields, values passed on
        // unchanged, and a value scaled by a factor.
        for (const Unit unit :
             {Unit::DegreesMinutesSeconds, Unit::Degrees, Unit::Metres, Unit::UsSurveyFeet}) {
            SCOPED_TRACE(same.front() + " in unit " + std::to_string(static_cast<int>(unit)));
            double first = 0;
            ASSERT_TRUE(tsimport::ConvertToHostUnit(unit, same.front(), first));
            for (const std::string& text : same) {
                SCOPED_TRACE(text);
                double value = -1;
                ASSERT_TRUE(tsimport::ConvertToHostUnit(unit, text, value));
                EXPECT_EQ(std::fabs(value), std::fabs(first));  // the sign of a zero is the text's own
            }
        }
    }
}

// Plain decimals are read where they lie with one division when their digits and places allow it
// exactly; each must be the double std::from_chars reads, the sign of a zero too, on both sides of
// those limits (19 digits, 2^53), as text and through the module's interface.
TEST(ConvertersTest, PlainDecimalsReadAsTheLibraryReads) {
    const auto factory = tsimport::NewUnitConverterFactory();
    // Code 0 converts metres to metres, so whatever the interface returns must equal the number
    // read, bit for bit.
    auto metres = Plugin::CRefPtr<Plugin::IDistanceConverter>::Adopt(factory->CreateDistanceConverter(0));
    ASSERT_TRUE(metres);
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937_64 random(5);
    // These texts sit on the limits: 2^53 and the odd number after it, which a double cannot hold,
    // the same digits with one decimal place, and whole numbers of 19 and 20 digits.
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "-0.000",
                                      "+0.0",
                                      "9007199254740992",
                                      "9007199254740993",
                                      "900719925474099.3",
                                      "0.0000000000000000000001",
                                      "0.00000000000000000000001",
                                      "1234567890123456789",
                                      "12345678901234567890",
                                      "99999999999999999999.5"};
    for (int i = 0; i < 200'000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : random() % 8 == 0 ? "+" : "";
        // Up to 20 whole digits and 25 places go past both the 19 digits that always fit 64 bits
        // and 10^22, the largest power of ten that a double holds exactly.
        const int whole = 1 + static_cast<int>(random() % 20);
        const int places = static_cast<int>(random() % 26);
        for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + random() % 10);
        if (places > 0) text += '.';
        for (int d = 0; d < places; ++d) text += static_cast<char>('0' + random() % 10);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const bool negative = text[0] == '-';
        // std::from_chars takes no leading plus, so the reference is read behind any sign and
        // negated afterwards; negating 0 gives -0, as a text like "-0.000" requires.
        const std::size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
        double expected = 0;
        std::from_chars(text.data() + digits, text.data() + text.size(), expected);
        if (negative) expected = -expected;
        double read = 1, converted = 1;
        ASSERT_TRUE(tsimport::ParseNumber(text, read));
        ASSERT_TRUE(metres->Convert(platform::FromUtf8(text).c_str(), &converted));
        // The bits are compared because == holds 0.0 and -0.0 to be equal and would miss a lost
        // sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(expected));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(converted), std::bit_cast<std::uint64_t>(expected));
    }
}

TEST(ConvertersTest, NumbersOutOfRange) {
    // Accepted rows are those whose value is zero or too small for a double, refused ones are too
    // large or badly formed. 0.0000001e-320 is 1e-327, below the smallest double above zero, while
    // 0.1e310 is 1e309 and too large. Exponents such as 99999999999 do not fit 32 bits, and
    // "1e-400x" shows that underflow does not excuse trailing characters.
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"1e-400", true},   {"-1e-400", true},         {"0e99999", true},          {"0.0000001e-320", true},
        {"1e400", false},   {"0.1e310", false},        {"123e99999999999", false}, {"1e-400x", false},
        {"1e-400.", false}, {"-1e-99999999999", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double value = 7;
        EXPECT_EQ(tsimport::ParseNumber(c.text, value), c.accepted);
        // Underflow must overwrite the 7 with a zero, and a refusal must leave the 7 in place.
        EXPECT_EQ(value, c.accepted ? 0.0 : 7.0);
        if (c.accepted) {
            EXPECT_EQ(std::signbit(value), c.text[0] == '-');
        }
    }
}

TEST(ConvertersTest, ResultsThatAreNotFiniteAreRejected) {
    double value = 0;
    // The text itself is a finite double, and 1e308 * 1200 / 3937 would be about 3.05e307. The
    // refusal expected here fits a conversion that multiplies first, since 1e308 * 1200 is beyond
    // the range of a double.
    EXPECT_FALSE(tsimport::ConvertToHostUnit(Unit::UsSurveyFeet, "1e308", value));
    EXPECT_FALSE(tsimport::ConvertToHostUnit(Unit::DegreesMinutesSeconds, "1e309", value));
    // The same overflow without an exponent: 321 digits written out, about 1e320, so the length of
    // the whole part alone must lead to the refusal.
    EXPECT_FALSE(tsimport::ConvertToHostUnit(Unit::DegreesMinutesSeconds,
                                             ("1" + std::string(320, '0')).c_str(), value));
}

TEST(ConvertersTest, FactoryKnowsItsCodesOnly) {
    const auto factory = tsimport::NewUnitConverterFactory();
    ASSERT_TRUE(factory);
    // The loop starts one below the lowest known code and ends one above the highest. Angle codes
    // have a gap at 2, which must give null like the codes outside.
    for (std::int32_t code = -1; code <= 6; ++code) {
        SCOPED_TRACE(code);
        const bool angle = code == 1 || code == 3 || code == 4 || code == 5;
        const bool distance = code >= 0 && code <= 2;
        const bool pressure = code >= 0 && code <= 2;
        const bool temperature = code == 0 || code == 1;
        // The lambda is generic because the four factory calls return different interface types.
        auto check = [](auto* converter, bool expected) {
            EXPECT_EQ(converter != nullptr, expected);
            if (converter != nullptr) {
                // Release answers true when it destroys the object, so true on the first call
                // proves that the factory hands over exactly one reference.
                EXPECT_TRUE(converter->Release());  // the caller's reference was the only one
            }
        };
        check(factory->CreateAngleConverter(code), angle);
        check(factory->CreateDistanceConverter(code), distance);
        check(factory->CreatePressureConverter(code), pressure);
        check(factory->CreateTemperatureConverter(code), temperature);
    }
}

// Code 1 stands under the caption "US футы", the plain foot of 0.3048 m; code 2 under
// "Геодезические футы", the US survey foot of 1200/3937 m. 4,921,250 ft is 1,499,997 m in the one
// and 1,500,000 m in the other.
TEST(ConvertersTest, DistanceCodesAreTheInternationalThenTheSurveyFoot) {
    const auto factory = tsimport::NewUnitConverterFactory();
    ASSERT_TRUE(factory);
    // The two feet differ by two parts in a million, yet 1e-6 tells them apart even at 1250 ft:
    // 381 m against 381.000762 m.
    const struct {
        std::int32_t code;
        const platform::WChar* text;
        double metres;
    } cases[] = {
        {0, TS_TEXT("4921250"), 4921250}, {1, TS_TEXT("4921250"), 1499997}, {1, TS_TEXT("1250"), 381},
        {2, TS_TEXT("4921250"), 1500000}, {2, TS_TEXT("3937"), 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto distance =
            Plugin::CRefPtr<Plugin::IDistanceConverter>::Adopt(factory->CreateDistanceConverter(c.code));
        ASSERT_TRUE(distance);
        double value = 0;
        ASSERT_TRUE(distance->Convert(c.text, &value));
        EXPECT_NEAR(value, c.metres, 1e-6);
    }
}

TEST(ConvertersTest, ConverterThroughItsInterface) {
    const auto factory = tsimport::NewUnitConverterFactory();
    ASSERT_TRUE(factory);
    // Code 4 is the gon, where 200 make 180 degrees; the long text below is therefore compared
    // with Unit::Gons.
    auto angle = Plugin::CRefPtr<Plugin::IAngleConverter>::Adopt(factory->CreateAngleConverter(4));
    ASSERT_TRUE(angle);
    double value = 0;
    EXPECT_TRUE(angle->Convert(TS_TEXT("200"), &value));
    EXPECT_EQ(value, 180);

    // A digit from another script is no number, and a rejected text leaves the value alone.
    value = 5;
    EXPECT_FALSE(angle->Convert(platform::FromUtf8("١٢").c_str(), &value));
    EXPECT_FALSE(angle->Convert(TS_TEXT("12,5"), &value));
    EXPECT_EQ(value, 5);

    // A text too long for the converter's buffer on the stack reads as the same number, and is
    // still no number with a character from beyond ASCII at its end.
    const std::string longNumber = "1" + std::string(80, '0') + ".5";
    double expected = 0;
    // The direct function supplies the reference for the 83-character text, and the interface has
    // to reach the very same double.
    ASSERT_TRUE(tsimport::ConvertToHostUnit(Unit::Gons, longNumber, expected));
    EXPECT_TRUE(angle->Convert(platform::FromUtf8(longNumber).c_str(), &value));
    EXPECT_EQ(value, expected);
    EXPECT_FALSE(angle->Convert(platform::FromUtf8(longNumber + "١").c_str(), &value));

    angle->AddRef();
    // The answer false matters for more than the count: had this call destroyed the object,
    // `angle` would release it once more at the end of the scope.
    EXPECT_FALSE(angle->Release());  // one reference left, held by `angle`
}

}  // namespace

/*
 * Checks the PSI pressure converter on its own, with no host. Each test passes it wide text and an
 * output double: accepted text must yield the number times 51.715, and refused text must return
 * false. The last test swaps the process-wide C++ locale around a single conversion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <locale>

#include "import/PressureConverters.h"
#include "platform/Utf8.h"
#include "sdk/RefPtr.h"

namespace {

TEST(PsiPressureConverter, AcceptsWhatAClassicStreamReads) {
    auto psi = Plugin::MakeRefCounted<CPSIPressureConverter>();
    struct Case {
        const char* text;
        double number;
    };
    const Case accepted[] = {{"14.7", 14.7}, {"+2", 2},        {"2.", 2},        {".5", 0.5},
                             {"1e2", 100},   {"1.5E-1", 0.15}, {"-0.25", -0.25}, {"007", 7}};
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.text);
        double value = 0;
        ASSERT_TRUE(psi->Convert(platform::FromUtf8(c.text).c_str(), &value));
        // The comparison is exact, so the converter has to round just as one multiplication of
        // doubles does: "14.7" gives 14.7 * 51.715, about 760.2105.
        EXPECT_EQ(value, c.number * 51.715);
    }
    const char* rejected[] = {"1e",   "1E+",   "2-", "14,7", "0x10", "",      " 14.7", "14.7 ", "infinit",
                              "nanx", "1e999", ".",  "+",    "-e5",  "1.2.3", "٣",     "nan(1", "14.7\t"};
    for (const char* text : rejected) {
        SCOPED_TRACE(text);
        double value = -1;
        EXPECT_FALSE(psi->Convert(platform::FromUtf8(text).c_str(), &value));
        EXPECT_EQ(value, -1);  // untouched
    }
}

TEST(PsiPressureConverter, InfinityAndNanPassThrough) {
    auto psi = Plugin::MakeRefCounted<CPSIPressureConverter>();
    double value = 0;
    for (const char* text : {"inf", "INFINITY", "+Inf"}) {
        ASSERT_TRUE(psi->Convert(platform::FromUtf8(text).c_str(), &value)) << text;
        EXPECT_TRUE(std::isinf(value) && value > 0) << text;
    }
    ASSERT_TRUE(psi->Convert(TS_TEXT("-Inf"), &value));
    EXPECT_TRUE(std::isinf(value) && value < 0);
    for (const char* text : {"NaN", "nan(abc)", "-nan"}) {
        ASSERT_TRUE(psi->Convert(platform::FromUtf8(text).c_str(), &value)) << text;
        EXPECT_TRUE(std::isnan(value)) << text;
    }
}

// A host that sets a global locale with a decimal comma must not change how "14.7" reads.
TEST(PsiPressureConverter, IgnoresTheGlobalLocale) {
    struct CommaDecimal : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The new locale owns the facet and deletes it with its last reference, so nothing here frees
    // it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    auto psi = Plugin::MakeRefCounted<CPSIPressureConverter>();
    double value = 0;
    const bool converted = psi->Convert(TS_TEXT("14.7"), &value);
    // The old locale goes back before the first assertion, because a failing ASSERT_TRUE returns
    // at once and would leave the decimal comma set for later tests.
    std::locale::global(previous);
    ASSERT_TRUE(converted);
    EXPECT_EQ(value, 14.7 * 51.715);
}

}  // namespace

// The corrections of observations, against their formulas worked here in the test's own words.
#include <gtest/gtest.h>

#include "tsimport/coordinates/Atmosphere.h"
#include "tsimport/coordinates/Reading.h"

namespace {

using namespace tsimport::coordinates;

TEST(CorrectionsTest, CurvatureAndRefractionRaiseALevelSightOfOneKilometre) {
    // (1 − 0.13) · 1000² / (2 · 6 371 000) = 870 000 / 12 742 000 m = 68.276 mm.
    const double expected = 870000.0 / 12742000.0;
    Reading reading;
    const Reduced level = Reduce({0.0, 90.0, std::nullopt, 1000.0}, reading);
    ASSERT_TRUE(level.polar.rise);
    EXPECT_NEAR(*level.polar.rise, expected, 1e-9);
    // 300 m: 6.1 mm, as a surveyor's rule of thumb has it.
    EXPECT_NEAR(CurvatureAndRefraction(300, 0.13), 0.00615, 5e-5);
    reading.refraction.reset();
    EXPECT_NEAR(*Reduce({0.0, 90.0, std::nullopt, 1000.0}, reading).polar.rise, 0.0, 1e-12);
    reading.refraction = 0.2;
    EXPECT_NEAR(*Reduce({0.0, 90.0, std::nullopt, 1000.0}, reading).polar.rise, 800000.0 / 12742000.0, 1e-9);
}

TEST(CorrectionsTest, AtmosphericCorrectionFollowsTheRefractivityOfDryAir) {
    // Barrel–Sears group refractivity at 0.658 µm: 287.6155 + 4.88660 / λ² + 0.06800 / λ⁴, in
    // ambient air N = N_g · (273.15 / 1013.25) · p / (273.15 + t).
    const double lambda2 = 0.658 * 0.658;
    const double ng = 287.6155 + 4.88660 / lambda2 + 0.06800 / (lambda2 * lambda2);
    const auto n = [&](double p, double t) { return ng * 273.15 / 1013.25 * p / (273.15 + t); };
    EXPECT_NEAR(AtmosphericPpm(1013.25, 12.0), 0.0, 1e-9);
    struct Case {
        double hectopascals, celsius;
    };
    for (const Case c : {Case{1013.0, 15.0}, Case{800.0, 40.0}, Case{1030.0, -10.0}}) {
        EXPECT_NEAR(AtmosphericPpm(c.hectopascals, c.celsius),
                    n(1013.25, 12.0) - n(c.hectopascals, c.celsius), 1e-9)
            << c.hectopascals << " hPa " << c.celsius << " °C";
    }
    // Warmer, thinner air: light is faster, a raw distance is short, and the correction adds some
    // 77 ppm between 15 °C at 1013 hPa and 40 °C at 800 hPa.
    EXPECT_NEAR(AtmosphericPpm(800, 40) - AtmosphericPpm(1013, 15), 77.5, 1.0);
}

}  // namespace

#include "tsimport/coordinates/Instrument.h"

#include <gtest/gtest.h>

namespace tsimport::coordinates {
namespace {

TEST(InstrumentTest, AppliesTheKeysGivenAndKeepsTheOthers) {
    Instrument instrument;
    ASSERT_EQ(Apply(instrument, "distance=2+1.5,angle=3"), std::nullopt);
    EXPECT_EQ(Describe(instrument), "angle=3,distance=2+1.5,centring=1");
    EXPECT_DOUBLE_EQ(instrument.DistanceSigma(1000), 0.0035);
    ASSERT_EQ(Apply(instrument, "distance=4"), std::nullopt);
    EXPECT_EQ(Describe(instrument), "angle=3,distance=4+0,centring=1");
    ASSERT_EQ(Apply(instrument, ""), std::nullopt);
}

TEST(InstrumentTest, RefusesWhatCannotWeighAnObservationAndChangesNothing) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"angle", "\"angle\" is not KEY=VALUE (angle, distance or centring)"},
        {"angle=-1", "\"angle=-1\": the value is not a number of zero or more"},
        {"angle=nan", "\"angle=nan\": the value is not a number of zero or more"},
        {"distance=2+", "\"distance=2+\": the value is not MM+PPM (2+2: 2 mm + 2 ppm)"},
        {"zenith=3", "\"zenith=3\": the key is not angle, distance or centring"},
        {"angle=0", "an angle or a distance measured without error cannot weigh an observation"},
        {"angle=2,distance=0+0", "an angle or a distance measured without error cannot weigh an observation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Instrument instrument;
        EXPECT_EQ(Apply(instrument, c.text), c.error);
        EXPECT_EQ(Describe(instrument), Describe(Instrument{}));
    }
}

}  // namespace
}  // namespace tsimport::coordinates

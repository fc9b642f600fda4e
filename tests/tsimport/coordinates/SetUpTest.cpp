// A set-up as a surveyor works it: oriented on every known target, both faces, every sight of a
// known place a check, intersections and set-ups computed late. Each test makes its observations
// from true coordinates with its own plane geometry below, then spoils one reading where it says,
// and expects what that geometry gives, never what the engine gave before.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "tsimport/coordinates/Engine.h"

namespace {

using namespace tsimport::coordinates;

constexpr double kRho = 180.0 / std::numbers::pi;
constexpr double kSecond = 1.0 / 3600;
constexpr double kInstrumentHeight = 1.5;
constexpr double kReflector = 1.3;

struct True {
    double e, n, h;
};

// Whole-circle bearing from north, degrees in [0, 360).
double BearingOf(const True& from, const True& to) {
    const double degrees = std::atan2(to.e - from.e, to.n - from.n) * kRho;
    return degrees < 0 ? degrees + 360 : degrees;
}
double HorizontalOf(const True& from, const True& to) { return std::hypot(to.e - from.e, to.n - from.n); }
// From the instrument's axis to the reflector.
double ZenithOf(const True& from, const True& to) {
    const double rise = (to.h + kReflector) - (from.h + kInstrumentHeight);
    return std::atan2(HorizontalOf(from, to), rise) * kRho;
}
double SlopeOf(const True& from, const True& to) {
    const double rise = (to.h + kReflector) - (from.h + kInstrumentHeight);
    return std::hypot(HorizontalOf(from, to), rise);
}

// Face left as the instrument reads it, its circle's zero turned to `zero`, with a collimation
// error and an index error; face right is the telescope transited.
Values FaceLeft(const True& from, const True& to, double zero, double collimation = 0, double index = 0) {
    double direction = BearingOf(from, to) - zero + collimation;
    if (direction < 0) direction += 360;
    return {direction, ZenithOf(from, to) + index, SlopeOf(from, to), std::nullopt};
}
Values FaceRight(const True& from, const True& to, double zero, double collimation = 0, double index = 0) {
    double direction = BearingOf(from, to) - zero + 180 - collimation;
    if (direction >= 360) direction -= 360;
    if (direction < 0) direction += 360;
    return {direction, 360 - ZenithOf(from, to) + index, SlopeOf(from, to), std::nullopt};
}
Values DirectionOnly(const True& from, const True& to, double zero) {
    Values values = FaceLeft(from, to, zero);
    values.firstDistance.reset();
    return values;
}

struct Outcome {
    FileOutcome outcome;
    std::map<std::string, Located> placed;
};

struct Sight {
    std::string target;
    Values values;
    std::int64_t line = 0;
};
struct Station {
    std::string name;
    std::optional<True> own;
    std::vector<Sight> sights;
};

Outcome Compute(const std::map<std::string, True>& points, const std::vector<Station>& stations) {
    Reading reading;
    reading.refraction.reset();  // the true heights are on a plane
    reading.targetHeight = kReflector;
    CCoordinateEngine engine(reading, Adjustment::None);  // 5", 3 mm + 2 ppm, 1 mm centring
    engine.BeginFile();
    for (const auto& [name, at] : points) engine.Point(name, at.e, at.n, at.h);
    for (const Station& station : stations) {
        const auto& own = station.own;
        engine.Station(station.name, own ? std::optional(own->e) : std::nullopt,
                       own ? std::optional(own->n) : std::nullopt, own ? std::optional(own->h) : std::nullopt,
                       kInstrumentHeight);
        for (const Sight& sight : station.sights) {
            engine.Observation(sight.target, sight.values, {},
                               sight.line ? std::optional(sight.line) : std::nullopt);
        }
    }
    Outcome run{engine.EndFile(), {}};
    engine.ForEachComputed([&](const std::string& name, const Located& at) { run.placed[name] = at; });
    return run;
}

void ExpectPlaced(const Outcome& run, const std::string& name, const True& at, double within, Source source) {
    SCOPED_TRACE(name);
    ASSERT_EQ(run.placed.count(name), 1u);
    const Located& placed = run.placed.at(name);
    EXPECT_NEAR(placed.at.e, at.e, within);
    EXPECT_NEAR(placed.at.n, at.n, within);
    ASSERT_TRUE(placed.at.h);
    EXPECT_NEAR(*placed.at.h, at.h, within);
    EXPECT_EQ(placed.source, source);
}

const True kStation{1000, 2000, 100};
const std::map<std::string, True> kKnown = {{"K1", {1000, 2000, 100}}, {"A", {1180, 2130, 102.5}},
                                            {"B", {1250, 1900, 98.2}}, {"C", {870, 1760, 101.1}},
                                            {"D", {760, 2090, 99.4}},  {"E", {1020, 2240, 103.0}}};
const double kZero = 37.25;  // where the circle's zero points

TEST(SetUp, IsOrientedOnTheDistanceWeightedMeanOfFiveKnownTargetsAndNamesTheOneThatIsOff) {
    // D's circle reading is 30" too large, so its orientation angle is 30" too small.
    std::vector<Sight> sights;
    std::int64_t line = 10;
    for (const char* target : {"A", "B", "C", "D", "E"}) {
        Values values = FaceLeft(kStation, kKnown.at(target), kZero);
        if (std::string(target) == "D") *values.firstAngle += 30 * kSecond;
        sights.push_back({target, values, line++});
    }
    const True p{1090, 2055, 100.7};
    sights.push_back({"P", FaceLeft(kStation, p, kZero), line});
    const Outcome run = Compute(kKnown, {{"K1", kStation, sights}});

    // The mean is off by D's share of the weights (its distance over the sum of them).
    double total = 0;
    for (const char* target : {"A", "B", "C", "D", "E"}) total += HorizontalOf(kStation, kKnown.at(target));
    const double dShare = HorizontalOf(kStation, kKnown.at("D")) / total;
    const double meanError = -30 * kSecond * dShare;
    ASSERT_EQ(run.outcome.orientations.size(), 5u);
    for (const Orientation& o : run.outcome.orientations) {
        SCOPED_TRACE(o.target);
        EXPECT_NEAR(o.mean, kZero + meanError, 1e-7);
        const double error = o.target == "D" ? -30 * kSecond : 0.0;
        EXPECT_NEAR(o.deviation, error - meanError, 1e-7);
        EXPECT_NEAR(o.weight, HorizontalOf(kStation, kKnown.at(o.target)) / total, 1e-9);
        EXPECT_NEAR(Across(o), (error - meanError) / kRho * o.distance, 1e-6);
        EXPECT_EQ(o.beyond, o.target == "D");
    }
    ASSERT_EQ(run.outcome.breaches.size(), 1u);
    EXPECT_EQ(run.outcome.breaches[0].line, 13);
    EXPECT_NE(run.outcome.breaches[0].text.find("target D: the orientation is"), std::string::npos);
    // P is radiated on the mean: its true bearing turned by the mean's error.
    const double bearing = (BearingOf(kStation, p) + meanError) / kRho;
    const double distance = HorizontalOf(kStation, p);
    ExpectPlaced(run, "P",
                 {kStation.e + distance * std::sin(bearing), kStation.n + distance * std::cos(bearing), p.h},
                 1e-6, Source::Computed);
    // Every sight of a known target is a check, here within its tolerance but D's position.
    EXPECT_EQ(run.outcome.checks.size(), 5u);
}

TEST(SetUp, BothFacesCancelCollimationAndIndexErrorAndAWrongFaceRightReadingIsNamed) {
    const double collimation = 20 * kSecond, index = 15 * kSecond;
    const True p{1090, 2055, 100.7}, q{1150, 1950, 97.9};
    std::vector<Sight> sights;
    for (const char* target : {"A", "P", "Q"}) {
        const True& at = std::string(target) == "A" ? kKnown.at("A") : std::string(target) == "P" ? p : q;
        const std::int64_t line = std::string(target) == "Q" ? 21 : 0;
        sights.push_back({target, FaceLeft(kStation, at, kZero, collimation, index), line});
        Values right = FaceRight(kStation, at, kZero, collimation, index);
        if (line != 0) *right.firstAngle += 0.9;  // a gross misreading: 1 gon
        sights.push_back({target, right, line + 1});
    }
    const Outcome run = Compute(kKnown, {{"K1", kStation, sights}});
    // Face left alone would put P's height about 9 mm off (15" at 90 m); the mean of the faces
    // puts it where it is.
    ExpectPlaced(run, "P", p, 1e-6, Source::Computed);
    ASSERT_EQ(run.outcome.faces.size(), 1u);
    const Faces& faces = run.outcome.faces[0];
    EXPECT_EQ(faces.targets, 3u);
    ASSERT_TRUE(faces.collimation && faces.indexError);
    EXPECT_NEAR(*faces.collimation, collimation, 1e-9);
    EXPECT_NEAR(*faces.indexError, index, 1e-9);
    ASSERT_EQ(run.outcome.breaches.size(), 1u);
    EXPECT_EQ(run.outcome.breaches[0].line, 21);  // Q's first sight: which face is wrong, no one can tell
    EXPECT_NE(run.outcome.breaches[0].text.find("target Q: face left minus face right"), std::string::npos);
}

TEST(SetUp, RoundsOfOneFaceAreAveragedAndARoundOffIsNamed) {
    const True p{1090, 2055, 100.7};
    Values second = FaceLeft(kStation, p, kZero);
    *second.firstAngle += 4 * kSecond;  // within the tolerance of 3 x sqrt(2) x 5"
    Values third = FaceLeft(kStation, p, kZero);
    *third.firstAngle -= 4 * kSecond;
    const Outcome averaged = Compute(kKnown, {{"K1",
                                               kStation,
                                               {{"A", FaceLeft(kStation, kKnown.at("A"), kZero), 0},
                                                {"P", FaceLeft(kStation, p, kZero), 0},
                                                {"P", second, 0},
                                                {"P", third, 0}}}});
    ExpectPlaced(averaged, "P", p, 1e-6, Source::Computed);
    EXPECT_TRUE(averaged.outcome.breaches.empty());

    *third.firstAngle -= 60 * kSecond;
    const Outcome off = Compute(kKnown, {{"K1",
                                          kStation,
                                          {{"A", FaceLeft(kStation, kKnown.at("A"), kZero), 0},
                                           {"P", FaceLeft(kStation, p, kZero), 0},
                                           {"P", second, 0},
                                           {"P", third, 33}}}});
    ASSERT_FALSE(off.outcome.breaches.empty());
    EXPECT_EQ(off.outcome.breaches.back().line, 33);
    EXPECT_NE(off.outcome.breaches.back().text.find("this round's direction"), std::string::npos);
}

TEST(SetUp, ABacksightDistanceOffIsACheckBeyondItsTolerance) {
    Values backsight = FaceLeft(kStation, kKnown.at("A"), kZero);
    const double horizontal = HorizontalOf(kStation, kKnown.at("A"));
    backsight.secondDistance = horizontal + 0.043;
    const Outcome run = Compute(kKnown, {{"K1", kStation, {{"A", backsight, 9}}}});
    ASSERT_EQ(run.outcome.checks.size(), 1u);
    const Check& check = run.outcome.checks[0];
    EXPECT_EQ(check.target, "A");
    ASSERT_TRUE(check.dHorizontal);
    EXPECT_NEAR(*check.dHorizontal, 0.043, 1e-9);
    // Its own direction oriented the set-up: the 43 mm lie along the line K1-A.
    const double bearing = BearingOf(kStation, kKnown.at("A")) / kRho;
    EXPECT_NEAR(check.de, 0.043 * std::sin(bearing), 1e-9);
    EXPECT_NEAR(check.dn, 0.043 * std::cos(bearing), 1e-9);
    EXPECT_TRUE(check.beyond);
    // 3 x sqrt((3 mm + 2 ppm)^2 + 2 x (1 mm)^2) at 221.9 m.
    const double sigma = 3.0 + 2.0 * horizontal / 1000;
    const double tolerance = 3 * std::sqrt(sigma * sigma + 2.0);
    ASSERT_EQ(run.outcome.breaches.size(), 1u);
    EXPECT_EQ(run.outcome.breaches[0].line, 9);
    char expected[64];
    std::snprintf(expected, sizeof expected, "beyond the tolerance of %.1f mm", tolerance);
    EXPECT_NE(run.outcome.breaches[0].text.find(expected), std::string::npos) << run.outcome.breaches[0].text;
}

TEST(SetUp, APointSightedByDirectionFromTwoPlacedSetUpsIsIntersected) {
    const True k2 = kKnown.at("A"), p{1120, 2250, 104.2};
    // Built a sight at a time: one nested initializer here stops MinGW's compiler.
    Station first{"K1", kStation, {}};
    first.sights.push_back({"B", FaceLeft(kStation, kKnown.at("B"), kZero), 0});
    first.sights.push_back({"P", DirectionOnly(kStation, p, kZero), 0});
    first.sights.push_back({"Q", DirectionOnly(kStation, {900, 2300, 100}, kZero), 0});
    Station second{"A", k2, {}};
    second.sights.push_back({"C", FaceLeft(k2, kKnown.at("C"), 12.5), 0});
    second.sights.push_back({"P", DirectionOnly(k2, p, 12.5), 0});
    const Outcome run = Compute(kKnown, {first, second});
    ExpectPlaced(run, "P", p, 1e-6, Source::Intersected);
    EXPECT_EQ(NameOf(Source::Intersected), "intersected");
    // Q was sighted from one set-up alone: named, with why.
    ASSERT_EQ(run.outcome.notes.size(), 1u);
    EXPECT_EQ(run.outcome.notes[0].point, "Q");
    EXPECT_EQ(run.outcome.notes[0].text,
              "sighted by direction alone from one placed set-up; an intersection needs two");
}

TEST(SetUp, AnIntersectedHeightTakesCurvatureAndRefractionAndEachSightsReflector) {
    // Sights of 323 m and 239 m, whose zenith angles the earth and the air bent by 7.1 and 3.9 mm;
    // the reflector's height is each sight's second distance, as --reading gives it. On a grid of
    // scale 0.9996 the zenith angles were still measured over the ground's longer distances.
    constexpr double k = 0.13;
    const True k2 = kKnown.at("B"), p{1120, 1700, 104.2};
    for (const double scale : {1.0, 0.9996}) {
        SCOPED_TRACE(scale);
        Reading reading;
        reading.refraction = k;
        reading.scale = scale;
        reading.secondDistance = Meaning::TargetHeight;
        reading.targetHeight.reset();
        CCoordinateEngine engine(reading, Adjustment::None);
        engine.BeginFile();
        for (const auto& [name, at] : kKnown) engine.Point(name, at.e, at.n, at.h);
        const auto sight = [&](const True& from, const True& to, double zero, double reflector) {
            const double ground = HorizontalOf(from, to) / scale;
            const double rise = to.h + reflector - from.h - kInstrumentHeight -
                                (1 - k) * ground * ground / (2 * Reading::kEarthRadius);
            return Values{BearingOf(from, to) - zero + 360, std::atan2(ground, rise) * kRho, std::nullopt,
                          reflector};
        };
        engine.Station("K1", kStation.e, kStation.n, kStation.h, kInstrumentHeight);
        engine.Observation("A", FaceLeft(kStation, kKnown.at("A"), kZero), {}, std::nullopt);
        engine.Observation("P", sight(kStation, p, kZero, 2.1), {}, std::nullopt);
        engine.Station("B", k2.e, k2.n, k2.h, kInstrumentHeight);
        engine.Observation("C", FaceLeft(k2, kKnown.at("C"), 12.5), {}, std::nullopt);
        engine.Observation("P", sight(k2, p, 12.5, 1.6), {}, std::nullopt);
        engine.EndFile();
        std::optional<Located> placed;
        engine.ForEachComputed([&](const std::string& name, const Located& at) {
            if (name == "P") placed = at;
        });
        ASSERT_TRUE(placed);
        EXPECT_EQ(placed->source, Source::Intersected);
        EXPECT_NEAR(placed->at.e, p.e, 1e-6);
        EXPECT_NEAR(placed->at.n, p.n, 1e-6);
        ASSERT_TRUE(placed->at.h);
        EXPECT_NEAR(*placed->at.h, p.h, 1e-6);
    }
}

TEST(SetUp, ASetUpMadeBeforeItsStationWasPlacedIsComputedOnceItIs) {
    // S is set up first, sighting K1 and X; K1's set-up, oriented on A, then places S.
    const True s{1130, 2080, 101.6}, x{1210, 2010, 100.2};
    const Outcome run = Compute(
        kKnown,
        {{"S", std::nullopt, {{"K1", FaceLeft(s, kStation, 200.0), 0}, {"X", FaceLeft(s, x, 200.0), 0}}},
         {"K1",
          kStation,
          {{"A", FaceLeft(kStation, kKnown.at("A"), kZero), 0}, {"S", FaceLeft(kStation, s, kZero), 0}}}});
    ExpectPlaced(run, "S", s, 1e-6, Source::Computed);
    ExpectPlaced(run, "X", x, 1e-6, Source::Computed);
    EXPECT_TRUE(run.outcome.notes.empty());
    // S's sight back to K1 is its orientation, and a check.
    ASSERT_EQ(run.outcome.orientations.size(), 2u);
    EXPECT_EQ(run.outcome.orientations[1].station, "S");
    EXPECT_NEAR(run.outcome.orientations[1].mean, 200.0, 1e-7);
}

}  // namespace

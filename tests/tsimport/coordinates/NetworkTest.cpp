// The adjustment against the truth: every network here is made from true coordinates, its
// observations computed from them below in the test's own words (azimuth from grid north minus the
// set-up's orientation, the horizontal distance, the height difference), with seeded noise of the
// instrument's own size where the statistics are tried. Approximate positions start a metre out.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tsimport/coordinates/Engine.h"
#include "tsimport/coordinates/FreeStation.h"
#include "tsimport/coordinates/Network.h"

namespace {

using namespace tsimport::coordinates;

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

struct Truth {
    const char* name;
    double e, n, h;
    bool known;
};

// Three known points round four unknown ones, some 300 m across.
const std::vector<Truth> kTruth = {
    {"A", 1000.0, 1000.0, 100.0, true},   {"B", 1400.0, 1050.0, 104.2, true},
    {"C", 1100.0, 1450.0, 97.5, true},    {"P1", 1210.3, 1180.7, 101.1, false},
    {"P2", 1320.9, 1350.2, 99.0, false},  {"P3", 1050.4, 1260.6, 98.3, false},
    {"P4", 1450.2, 1300.8, 102.7, false},
};

struct Noise {
    double directionSeconds = 0;
    double distanceMetres = 0;
    double riseMetres = 0;
    unsigned seed = 1;
};

// Set-ups on every point but C, each sighting every other point with a direction, a distance and a
// height difference.
Network MakeNetwork(const Noise& noise = {}) {
    std::mt19937 random(noise.seed);
    std::normal_distribution<double> unit(0.0, 1.0);
    Network network;
    for (const Truth& t : kTruth) {
        // The unknown points start a metre from the truth, as a first computation might put them.
        network.points.push_back({t.name, t.known ? t.e : t.e + 0.7, t.known ? t.n : t.n - 0.7,
                                  t.known ? std::optional(t.h) : std::optional(t.h + 0.5), t.known, t.known});
    }
    for (std::size_t s = 0; s < kTruth.size(); ++s) {
        if (std::string(kTruth[s].name) == "C") continue;
        const double orientation = 17.0 + 41.0 * static_cast<double>(s);  // degrees, any will do
        network.setUps.push_back({s});
        for (std::size_t t = 0; t < kTruth.size(); ++t) {
            if (t == s) continue;
            const double de = kTruth[t].e - kTruth[s].e, dn = kTruth[t].n - kTruth[s].n;
            const double azimuth = std::atan2(de, dn) * kDegreesPerRadian;
            NetworkSight sight;
            sight.setUp = network.setUps.size() - 1;
            sight.target = t;
            sight.direction = std::fmod(azimuth - orientation + 720.0, 360.0) +
                              noise.directionSeconds * unit(random) / 3600.0;
            sight.horizontal = std::hypot(de, dn) + noise.distanceMetres * unit(random);
            sight.rise = kTruth[t].h - kTruth[s].h + noise.riseMetres * unit(random);
            sight.label = std::string(kTruth[s].name) + " to " + kTruth[t].name;
            network.sights.push_back(sight);
        }
    }
    return network;
}

const AdjustedPoint& PointNamed(const Network& network, const NetworkAdjustment& adjustment,
                                const char* name) {
    for (const AdjustedPoint& point : adjustment.points) {
        if (network.points[point.point].name == name) return point;
    }
    ADD_FAILURE() << name << " not adjusted";
    return adjustment.points.front();
}

TEST(NetworkTest, ExactObservationsGiveTheTrueCoordinates) {
    const Network network = MakeNetwork();
    const AdjustmentOutcome outcome = Adjust(network, Instrument{});
    ASSERT_TRUE(outcome.adjustment) << outcome.failure->text;
    const NetworkAdjustment& adjustment = *outcome.adjustment;
    for (const Truth& t : kTruth) {
        if (t.known) continue;
        const AdjustedPoint& point = PointNamed(network, adjustment, t.name);
        EXPECT_NEAR(point.e, t.e, 1e-6) << t.name;
        EXPECT_NEAR(point.n, t.n, 1e-6) << t.name;
        ASSERT_TRUE(point.h) << t.name;
        EXPECT_NEAR(*point.h, t.h, 1e-6) << t.name;
    }
    EXPECT_NEAR(adjustment.plan.sigma0, 0.0, 1e-3);
    EXPECT_FALSE(adjustment.blunder);
    // 6 set-ups × 6 sights, a direction and a distance each; 4 points × 2 and 6 orientations.
    EXPECT_EQ(adjustment.plan.observations, 72u);
    EXPECT_EQ(adjustment.plan.redundancy, 72u - 14u);
    // The redundancy numbers add up to the redundancy.
    double total = 0;
    for (const Residual& residual : adjustment.residuals) {
        if (residual.kind != ObservationKind::Height) total += residual.redundancy;
    }
    EXPECT_NEAR(total, 58.0, 1e-6);
}

TEST(NetworkTest, NoisyObservationsLandWithinTheirEllipsesAndSigmaZeroNearOne) {
    const Instrument instrument;  // 5″, 3 mm + 2 ppm, centring 1 mm
    const Network network = MakeNetwork({instrument.angleSeconds, 0.0035, 0.002, 7});
    const AdjustmentOutcome outcome = Adjust(network, instrument);
    ASSERT_TRUE(outcome.adjustment) << outcome.failure->text;
    const NetworkAdjustment& adjustment = *outcome.adjustment;
    for (const Truth& t : kTruth) {
        if (t.known) continue;
        const AdjustedPoint& point = PointNamed(network, adjustment, t.name);
        // The error along and across the ellipse's major axis, in its semi-axes: within 3.5 of them
        // (99.8 % of a two-dimensional normal lies within 3.5).
        const double bearing = point.bearing / kDegreesPerRadian;
        const double de = point.e - t.e, dn = point.n - t.n;
        const double along = de * std::sin(bearing) + dn * std::cos(bearing);
        const double across = de * std::cos(bearing) - dn * std::sin(bearing);
        EXPECT_LT(std::hypot(along / point.major, across / point.minor), 3.5) << t.name;
        EXPECT_GT(point.major, 0.0005) << t.name;
        EXPECT_LT(point.major, 0.01) << t.name;
        EXPECT_GE(point.major, point.minor) << t.name;
        EXPECT_NEAR(point.sigmaE * point.sigmaE + point.sigmaN * point.sigmaN,
                    point.major * point.major + point.minor * point.minor, 1e-12);
        ASSERT_TRUE(point.h && point.sigmaH) << t.name;
        EXPECT_LT(std::fabs(*point.h - t.h), 3.5 * *point.sigmaH) << t.name;
    }
    // The noise was of the instrument's own size, so σ0 is near 1 and the global test passes.
    EXPECT_GT(adjustment.plan.sigma0, 0.7);
    EXPECT_LT(adjustment.plan.sigma0, 1.3);
    EXPECT_TRUE(adjustment.plan.globalPassed);
    EXPECT_FALSE(adjustment.blunder);
}

TEST(NetworkTest, ABlunderOfTenSigmaIsNamed) {
    const Instrument instrument;
    struct Case {
        const char* label;
        bool distance;
    };
    for (const Case& c : {Case{"P2 to P3", true}, Case{"P4 to A", false}}) {
        Network network = MakeNetwork({instrument.angleSeconds, 0.0035, 0.002, 11});
        std::size_t spoilt = 0;
        for (std::size_t i = 0; i < network.sights.size(); ++i) {
            if (network.sights[i].label != c.label) continue;
            spoilt = i;
            if (c.distance) {
                *network.sights[i].horizontal += 10 * instrument.DistanceSigma(*network.sights[i].horizontal);
            } else {
                *network.sights[i].direction += 10 * instrument.angleSeconds / 3600.0;
            }
        }
        const AdjustmentOutcome outcome = Adjust(network, instrument);
        ASSERT_TRUE(outcome.adjustment) << outcome.failure->text;
        const NetworkAdjustment& adjustment = *outcome.adjustment;
        EXPECT_TRUE(adjustment.blunder) << c.label;
        ASSERT_TRUE(adjustment.worst) << c.label;
        const Residual& worst = adjustment.residuals[*adjustment.worst];
        EXPECT_EQ(worst.sight, spoilt) << c.label;
        EXPECT_EQ(worst.kind, c.distance ? ObservationKind::Distance : ObservationKind::Direction) << c.label;
        EXPECT_GT(std::fabs(*worst.w), adjustment.snooping.critical) << c.label;
    }
}

TEST(NetworkTest, AFreeStationIsPlacedFromKnownPoints) {
    // A station with no coordinates of its own sighting the three known points.
    Network network = MakeNetwork();
    Network free;
    free.points = {
        network.points[0], network.points[1], network.points[2], {"S", 1180.0, 1240.0, {}, false, false}};
    free.setUps.push_back({3});
    const double e = 1183.25, n = 1238.4;
    for (std::size_t t = 0; t < 3; ++t) {
        const double de = kTruth[t].e - e, dn = kTruth[t].n - n;
        free.sights.push_back({0,
                               t,
                               std::atan2(de, dn) * kDegreesPerRadian + 250.0 - 360.0,
                               std::hypot(de, dn),
                               {},
                               std::string("S to ") + kTruth[t].name});
    }
    const AdjustmentOutcome outcome = Adjust(free, Instrument{});
    ASSERT_TRUE(outcome.adjustment) << outcome.failure->text;
    ASSERT_EQ(outcome.adjustment->points.size(), 1u);
    EXPECT_NEAR(outcome.adjustment->points[0].e, e, 1e-6);
    EXPECT_NEAR(outcome.adjustment->points[0].n, n, 1e-6);
    EXPECT_EQ(outcome.adjustment->plan.redundancy, 6u - 3u);
}

TEST(NetworkTest, WhatCannotBeDeterminedIsNamed) {
    Network network = MakeNetwork();
    // P5 seen by one direction only.
    network.points.push_back({"P5", 1500.0, 1500.0, {}, false, false});
    network.sights.push_back({0, network.points.size() - 1, 12.5, std::nullopt, std::nullopt, "A to P5"});
    const AdjustmentOutcome one = Adjust(network, Instrument{});
    ASSERT_TRUE(one.failure);
    EXPECT_NE(one.failure->text.find("P5 is fixed by one observation"), std::string::npos)
        << one.failure->text;

    // Two directions from one station do not intersect.
    network.sights.push_back(
        {0, network.points.size() - 1, 12.6, std::nullopt, std::nullopt, "A to P5 again"});
    const AdjustmentOutcome two = Adjust(network, Instrument{});
    ASSERT_TRUE(two.failure);
    EXPECT_NE(two.failure->text.find("singular"), std::string::npos) << two.failure->text;
    EXPECT_NE(two.failure->text.find("P5"), std::string::npos) << two.failure->text;
}

// Free stations: sights from a true place to known ones, by direction (circle zero at an azimuth of
// 123.4°) and, where the case says, distance.
struct FreeCase {
    const char* what;
    double e, n;
    std::vector<Place> known;
    int distances;  // how many of the sights have one
    bool determined;
};

std::vector<FreeSight> SightsFrom(const FreeCase& c) {
    std::vector<FreeSight> sights;
    for (std::size_t i = 0; i < c.known.size(); ++i) {
        const double de = c.known[i].e - c.e, dn = c.known[i].n - c.n;
        FreeSight sight{c.known[i], std::atan2(de, dn) * kDegreesPerRadian - 123.4, std::nullopt};
        if (static_cast<int>(i) < c.distances) sight.horizontal = std::hypot(de, dn);
        sights.push_back(sight);
    }
    return sights;
}

TEST(FreeStationTest, PlacedFromTwoPolarSightsOrThreeDirections) {
    const Place a{1000, 1000, {}}, b{1400, 1050, {}}, c{1100, 1450, {}}, d{1500, 1400, {}};
    // The circle through a, b and c (its centre where the perpendicular bisectors of ab and ac
    // meet); a station on it sees every chord under the same angle, so directions cannot place it.
    const double bx = b.e - a.e, by = b.n - a.n, cx = c.e - a.e, cy = c.n - a.n;
    const double twice = 2 * (bx * cy - by * cx);
    const double ce = a.e + (cy * (bx * bx + by * by) - by * (cx * cx + cy * cy)) / twice;
    const double cn = a.n + (bx * (cx * cx + cy * cy) - cx * (bx * bx + by * by)) / twice;
    const double radius = std::hypot(a.e - ce, a.n - cn);
    const FreeCase cases[] = {
        {"two polar sights", 1210.0, 1180.0, {a, b}, 2, true},
        {"three directions, inside", 1210.0, 1180.0, {a, b, c}, 0, true},
        {"three directions, outside", 1650.0, 1700.0, {a, b, c}, 0, true},
        {"four directions", 1650.0, 1700.0, {a, b, c, d}, 0, true},
        {"three polar sights", 1650.0, 1700.0, {a, b, c}, 3, true},
        {"two directions", 1210.0, 1180.0, {a, b}, 0, false},
        {"three directions on the danger circle",
         ce + radius * std::sin(2.0),
         cn + radius * std::cos(2.0),
         {a, b, c},
         0,
         false},
    };
    for (const FreeCase& free : cases) {
        const auto station = Resect(SightsFrom(free), Instrument{});
        ASSERT_EQ(station.has_value(), free.determined) << free.what;
        if (!station) continue;
        EXPECT_NEAR(station->at.e, free.e, 1e-6) << free.what;
        EXPECT_NEAR(station->at.n, free.n, 1e-6) << free.what;
        EXPECT_NEAR(std::remainder(station->orientation - 123.4, 360.0), 0.0, 1e-8) << free.what;
    }
}

TEST(FreeStationTest, TheEnginePlacesAFreeStationAndWhatItSees) {
    // S has no coordinates and sights the known K1, K2, K3 (direction, zenith 90°, distance) and
    // then P, 20 m at a direction of 50°.
    const double e = 1183.25, n = 1238.4, h = 101.0, orientation = 40.0;
    const Place known[] = {{1000, 1000, 100.0}, {1400, 1050, 104.2}, {1100, 1450, 97.5}};
    Reading reading;
    reading.targetHeight = 1.5;
    reading.refraction.reset();  // the zenith angles below are made on a plane
    CCoordinateEngine engine(reading, Adjustment::None);
    engine.BeginFile();
    const char* names[] = {"K1", "K2", "K3"};
    for (int i = 0; i < 3; ++i) engine.Point(names[i], known[i].e, known[i].n, known[i].h);
    EXPECT_FALSE(engine.Station("S", std::nullopt, std::nullopt, std::nullopt, 1.5));
    for (int i = 0; i < 3; ++i) {
        const double de = known[i].e - e, dn = known[i].n - n, distance = std::hypot(de, dn);
        const double zenith = 90.0 - std::atan2(*known[i].h - h, distance) * kDegreesPerRadian;
        const double slope = distance / std::sin(zenith / kDegreesPerRadian);
        engine.Observation(names[i],
                           {std::atan2(de, dn) * kDegreesPerRadian - orientation, zenith, slope, distance});
    }
    engine.Observation("P", {50.0, 90.0, 20.0, 20.0});
    const FileOutcome outcome = engine.EndFile();
    const std::optional<Located> s = engine.Find("S");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source, Source::Resected);
    EXPECT_EQ(NameOf(s->source), "resected");
    EXPECT_NEAR(s->at.e, e, 1e-6);
    EXPECT_NEAR(s->at.n, n, 1e-6);
    ASSERT_TRUE(s->at.h);
    EXPECT_NEAR(*s->at.h, h, 1e-6);
    const std::optional<Located> p = engine.Find("P");
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->at.e, e + 20 * std::sin((orientation + 50) / kDegreesPerRadian), 1e-6);
    EXPECT_NEAR(p->at.n, n + 20 * std::cos((orientation + 50) / kDegreesPerRadian), 1e-6);
    EXPECT_EQ(outcome.checks.size(), 3u);  // each sight to a known place
    ASSERT_EQ(outcome.notes.size(), 1u);
    EXPECT_NE(outcome.notes[0].text.find("free station, placed from 3 sights"), std::string::npos)
        << outcome.notes[0].text;
}

TEST(FreeStationTest, SightsWithoutAZenithAngleInBothFacesArePlacedByTheFaceLeftDirection) {
    // K2 by direction and horizontal distance alone, whose face II only its direction tells: half a
    // turn from face I; K1 and K3 with a zenith angle too, which tells theirs.
    const double e = 1183.25, n = 1238.4, orientation = 40.0;
    const Place known[] = {{1000, 1000, 100.0}, {1400, 1050, 104.2}, {1100, 1450, 97.5}};
    CCoordinateEngine engine(Reading{}, Adjustment::None);
    engine.BeginFile();
    const char* names[] = {"K1", "K2", "K3"};
    for (int i = 0; i < 3; ++i) engine.Point(names[i], known[i].e, known[i].n, known[i].h);
    engine.Station("S", std::nullopt, std::nullopt, std::nullopt, 1.5);
    for (const double face : {0.0, 180.0}) {
        for (int i = 0; i < 3; ++i) {
            const double de = known[i].e - e, dn = known[i].n - n;
            const double direction = std::atan2(de, dn) * kDegreesPerRadian - orientation + face;
            const std::optional<double> zenith =
                i == 1 ? std::nullopt : std::optional(face == 0 ? 90.0 : 270.0);
            engine.Observation(names[i], {direction + 360, zenith, std::nullopt, std::hypot(de, dn)});
        }
    }
    engine.EndFile();
    const std::optional<Located> s = engine.Find("S");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source, Source::Resected);
    EXPECT_NEAR(s->at.e, e, 1e-6);
    EXPECT_NEAR(s->at.n, n, 1e-6);
}

TEST(FreeStationTest, ByDirectionsAloneItsHeightComesFromTheZenithAngles) {
    // Sights of 230 to 300 m, their zenith angles bent by the earth and the air (k 0.13).
    constexpr double k = 0.13, instrument = 1.5, reflector = 1.6;
    const double e = 1183.25, n = 1238.4, h = 101.0, orientation = 40.0;
    const Place known[] = {{1000, 1000, 100.0}, {1400, 1050, 104.2}, {1100, 1450, 97.5}};
    Reading reading;
    reading.targetHeight = reflector;
    reading.refraction = k;
    CCoordinateEngine engine(reading, Adjustment::None);
    engine.BeginFile();
    const char* names[] = {"K1", "K2", "K3"};
    for (int i = 0; i < 3; ++i) engine.Point(names[i], known[i].e, known[i].n, known[i].h);
    engine.Station("S", std::nullopt, std::nullopt, std::nullopt, instrument);
    for (int i = 0; i < 3; ++i) {
        const double de = known[i].e - e, dn = known[i].n - n, distance = std::hypot(de, dn);
        const double rise = *known[i].h + reflector - h - instrument -
                            (1 - k) * distance * distance / (2 * Reading::kEarthRadius);
        engine.Observation(names[i],
                           {std::atan2(de, dn) * kDegreesPerRadian - orientation,
                            std::atan2(distance, rise) * kDegreesPerRadian, std::nullopt, std::nullopt});
    }
    engine.EndFile();
    const std::optional<Located> s = engine.Find("S");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source, Source::Resected);
    EXPECT_NEAR(s->at.e, e, 1e-6);
    EXPECT_NEAR(s->at.n, n, 1e-6);
    ASSERT_TRUE(s->at.h);
    EXPECT_NEAR(*s->at.h, h, 1e-6);
}

}  // namespace

#pragma once
// Angles in degrees, as the engine keeps them.
#include <cmath>
#include <numbers>

#include "tsimport/coordinates/Engine.h"

namespace tsimport::coordinates {

inline constexpr double kDegree = std::numbers::pi / 180.0;

// Azimuth from north, clockwise, in degrees.
inline double Azimuth(const Place& from, const Place& to) {
    return std::atan2(to.e - from.e, to.n - from.n) / kDegree;
}

// The same turn in (-180, 180].
inline double Turn(double degrees) {
    double turn = std::fmod(degrees, 360.0);
    if (turn > 180.0) turn -= 360.0;
    if (turn <= -180.0) turn += 360.0;
    return turn;
}

// A sight without a zenith angle tells its face by its direction alone: more than a quarter turn
// from the first sight of the same target, it is the other face, turned here to that one's.
inline double InFirstFace(double direction, double first) {
    return std::fabs(Turn(direction - first)) > 90.0 ? direction + 180.0 : direction;
}

}  // namespace tsimport::coordinates

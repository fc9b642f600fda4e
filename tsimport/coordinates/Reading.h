#pragma once
// What the two angles and two distances of an observation mean. The module passes them by position
// and leaves their meaning to the host; this is where tsimport chooses one openly and lets the user
// change it.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tsimport::coordinates {

enum class Meaning {
    Direction,     // horizontal circle reading, clockwise
    Zenith,        // vertical angle from the zenith
    Elevation,     // vertical angle from the horizon, upwards positive
    Slope,         // slope distance
    Horizontal,    // horizontal distance
    TargetHeight,  // height of the reflector above the target point
    Ignored,
};

// The four values of an observation, in the host's units (decimal degrees, metres).
struct Values {
    std::optional<double> firstAngle, secondAngle, firstDistance, secondDistance;
};

// The geoid's separation N at the survey: an ellipsoidal height is the height above the geoid plus
// N. Where it came from, for the outputs to say.
struct Geoid {
    double separation = 0;  // metres
    std::string source;
};

// How the projection's scale was taken at the survey and the distances reduced to the ellipsoid.
struct GridReduction {
    double projection = 1;  // the projection's point scale factor
    double height = 0;      // the survey's mean height, as the file gives it, metres
    Geoid geoid;

    double EllipsoidalHeight() const { return height + geoid.separation; }
    // R / (R + h): a distance at the ellipsoidal height h, brought down onto the ellipsoid.
    double HeightFactor() const;
};

struct Reading {
    Meaning firstAngle = Meaning::Direction;
    Meaning secondAngle = Meaning::Zenith;
    Meaning firstDistance = Meaning::Slope;
    Meaning secondDistance = Meaning::Horizontal;
    std::optional<double> targetHeight;  // the reflector height where no field gives one
    // Earth curvature and refraction on trigonometric heights: the coefficient of refraction, or
    // none to leave the heights uncorrected.
    std::optional<double> refraction = kRefraction;

    // Horizontal distances times this are grid distances: the projection's scale factor and the
    // reduction to the ellipsoid together, 1 on a local plane.
    double scale = 1;
    // Where the scale is the projection's at the survey: its parts.
    std::optional<GridReduction> grid;
    // With raw distances: how the atmospheric correction was made, for the outputs to name.
    std::optional<std::string> atmosphere;

    static constexpr double kRefraction = 0.13;
    static constexpr double kEarthRadius = 6371000.0;  // metres, the mean radius
};

// What curvature and refraction add to the rise of a sight `horizontal` metres long:
// (1 − k) · D² / 2R.
double CurvatureAndRefraction(double horizontal, double k);

// Applies FIELD=MEANING (`second_angle=elevation`). Returns what is wrong with the text, or nothing
// when it was applied.
std::optional<std::string> Apply(Reading& reading, std::string_view assignment);

// Each field's name and the name of its meaning in force, in the order of the fields.
std::array<std::pair<std::string_view, std::string_view>, 4> Meanings(const Reading& reading);

// The meanings in force, as FIELD=MEANING words that Apply takes back.
std::string Describe(const Reading& reading);

// An observation reduced to what radiation needs.
struct Polar {
    double direction = 0;        // degrees, clockwise, as read in face left
    double horizontal = 0;       // metres
    std::optional<double> rise;  // from the instrument's axis to the reflector, metres
    std::optional<double> targetHeight;
};

enum class Reduction {
    Done,
    Missing,  // no direction or no horizontal distance can be had from what was given
    Absurd,   // a value is not finite or lies beyond any survey
};

struct Reduced {
    Reduction status = Reduction::Missing;
    Polar polar;                      // when Done; its targetHeight whenever one is known
    std::optional<double> direction;  // face left, whenever a direction was given
    std::optional<double> zenith;     // face left, whenever a vertical angle was given
    bool faceRight = false;           // the zenith angle was over half a turn
};

Reduced Reduce(const Values& values, const Reading& reading);

}  // namespace tsimport::coordinates

#pragma once
// How well the instrument measures, as its maker states it: the standard deviation of a direction
// and of a distance (a constant part and one proportional to the distance), and how well it and the
// reflector are centred over their marks. Check tolerances and the weights of an adjustment follow
// from it.
#include <optional>
#include <string>
#include <string_view>

namespace tsimport::coordinates {

struct Instrument {
    double angleSeconds = 5;  // one direction or zenith angle, in one face, arc seconds
    double distanceMm = 3;    // constant part of a distance's standard deviation, millimetres
    double distancePpm = 2;   // proportional part, millimetres per kilometre
    double centringMm = 1;    // instrument and reflector over their marks, each, millimetres

    // The standard deviation of a distance of `metres`, in metres.
    double DistanceSigma(double metres) const {
        return (distanceMm + distancePpm * metres / 1000.0) / 1000.0;
    }
};

// Applies "angle=3,distance=2+2,centring=0.5" (any of the keys, in any order) to `instrument`.
// Returns what is wrong with the text, or nothing when it was applied.
std::optional<std::string> Apply(Instrument& instrument, std::string_view text);

// The accuracy in force, as the words Apply takes back: "angle=5,distance=3+2,centring=1".
std::string Describe(const Instrument& instrument);

}  // namespace tsimport::coordinates

#pragma once
// How far a traverse may miss its close, and a check its first position, before it is taken for a
// blunder rather than for the errors of measurement: an angular misclosure of `angularSeconds` per
// square root of the number of angles, a precision of 1 : `linear` after the angular balance, and a
// check within `check` metres (when not given, from the instrument's accuracy).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tsimport::coordinates {

struct Tolerances {
    double angularSeconds = 20;   // arc seconds times √n, n the angles of the traverse
    double linear = 10000;        // N of 1 : N, from the misclosure after the angular balance
    std::optional<double> check;  // metres; none: from the instrument

    // The angular misclosure allowed for `angles` angles, in degrees.
    double Angular(std::size_t angles) const;
};

// Applies "angular=20,linear=10000,check=0.05" (any of the keys, in any order) to `tolerances`.
// Returns what is wrong with the text, or nothing when it was applied.
std::optional<std::string> Apply(Tolerances& tolerances, std::string_view text);

// The tolerances in force, as the words Apply takes back: "angular=20,linear=10000".
std::string Describe(const Tolerances& tolerances);

}  // namespace tsimport::coordinates

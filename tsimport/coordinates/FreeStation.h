#pragma once
// A free station: a set-up on a mark without coordinates, placed from its sights to places of
// known position, two or more with direction and distance, or three or more directions, by least
// squares. The approximate place comes in closed form (a similarity transformation of the polar
// sights, or the linear form of the resection), so that no starting guess can lead it astray.
#include <optional>
#include <vector>

#include "tsimport/coordinates/Angles.h"
#include "tsimport/coordinates/Instrument.h"

namespace tsimport::coordinates {

struct FreeSight {
    Place known;
    double direction = 0;  // degrees, face left
    std::optional<double> horizontal;
};

struct FreeStation {
    Place at;                // no height
    double orientation = 0;  // azimuth of the circle's zero, degrees
    std::size_t redundancy = 0;
    double sigma0 = 0;  // a posteriori, when redundant
};

// None when the sights are too few, or the place is not determined by them (the known places and
// the station on one circle, or all on a line).
std::optional<FreeStation> Resect(const std::vector<FreeSight>& sights, const Instrument& instrument);

}  // namespace tsimport::coordinates

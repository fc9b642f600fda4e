#pragma once
// The coordinate-system options of the command line: checking a definition, and transforming the
// survey's coordinates on their way to a writer. Only in builds with GDAL.
#include <memory>
#include <optional>
#include <string>

#include "tsimport/coordinates/Reading.h"
#include "tsimport/formats/Format.h"

namespace tsimport {

// Throws CError naming a definition that GDAL does not know.
CoordinateSystem ParseCoordinateSystem(const std::string& definition);

// A writer that hands `inner` every point and station with its coordinates transformed from `from`
// to `to` (x east, y north in both), heights from the unit of `from` into that of `to` (metres for a
// geographic one); the rest passes unchanged. A point or station whose
// coordinates cannot be transformed (outside the system's area) goes on without them, and `warn`
// names it; so do a file's heights where PROJ has no way between the two systems' heights there
// (it would take them as they are). Throws CError when there is no transformation between the two.
std::unique_ptr<ISurveyWriter> TransformingWriter(std::unique_ptr<ISurveyWriter> inner,
                                                  const CoordinateSystem& from, const CoordinateSystem& to,
                                                  WarningSink warn = {});

// The survey's coordinates into the output system, for the command line: the host delivers
// positions in metres, so they are first put into the linear unit of `from` (--crs; a geographic
// one takes them as degrees, and throws CError, status 2, at a position that cannot be degrees),
// then transformed to `to` (--to-crs, or `from` again), heights into `to`'s unit too. A point that
// cannot be transformed goes on without coordinates: `warn` names the first few and counts the
// rest; when none of the run's could be, `fail` hears it once, with the count.
std::unique_ptr<ISurveyWriter> CoordinateWriter(std::unique_ptr<ISurveyWriter> inner,
                                                const CoordinateSystem& from, const CoordinateSystem& to,
                                                WarningSink warn, WarningSink fail);

// PROJ's point scale factor of the projected system `crs` at (e, n); none for a system that is not
// projected or a place outside it.
std::optional<double> GridScaleFactor(const CoordinateSystem& crs, double e, double n);
// Why GridScaleFactor gives none at (e, n), for the user; empty where it gives one.
std::string NoGridScale(const CoordinateSystem& crs, double e, double n);

// The global geoid model's grid, in PROJ's search path.
inline constexpr const char* kGeoidModelGrid = "egm96_15.gtx";

// The geoid's separation N at (e, n) of the projected system `crs` (an ellipsoidal height is the
// height above the geoid plus N): for a compound system, from its own vertical datum where PROJ
// has the grid; else from the EGM96 model. None outside the system's area, or without the grid.
std::optional<coordinates::Geoid> GeoidSeparation(const CoordinateSystem& crs, double e, double n);

}  // namespace tsimport

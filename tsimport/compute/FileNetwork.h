#pragma once
// The least-squares network of one file, from the stations and observations the computing writer
// holds until its end: the engine's positions as the approximate ones, those from the file fixed.
#include <vector>

#include "tsimport/coordinates/Engine.h"
#include "tsimport/coordinates/Network.h"
#include "tsimport/survey/ObservationStore.h"
#include "tsimport/survey/Survey.h"

namespace tsimport {

// Set-ups on a station without a position, and sights to a place without one, are left out: the
// engine's notes already name them.
coordinates::Network NetworkOf(const std::vector<SurveyStation>& stations,
                               const CObservationStore& observations,
                               const coordinates::CCoordinateEngine& engine);

}  // namespace tsimport

#pragma once
// The least-squares network of one file, from the stations and observations the computing writer
// holds until its end: the engine's positions as the approximate ones, those from the file fixed.
#include <optional>
#include <vector>

#include "tsimport/coordinates/Engine.h"
#include "tsimport/coordinates/Network.h"
#include "tsimport/survey/ObservationStore.h"
#include "tsimport/survey/Survey.h"

namespace tsimport {

// With raw distances (the reading names the atmospheric correction), what the distances of a set-up
// on `station` are multiplied by; none when the station gives no pressure or temperature.
std::optional<double> DistanceFactor(const SurveyStation& station, const coordinates::Reading& reading);

// The observation's values, its slope and horizontal distances times `factor`.
coordinates::Values ValuesOf(const SurveyObservation& observation, const coordinates::Reading& reading,
                             double factor);

// Set-ups on a station without a position, and sights to a place without one, are left out: the
// engine's notes already name them.
coordinates::Network NetworkOf(const std::vector<SurveyStation>& stations,
                               const CObservationStore& observations,
                               const coordinates::CCoordinateEngine& engine);

}  // namespace tsimport

#pragma once
// Puts the positions computed from the observations into the survey on its way to a writer.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tsimport/coordinates/Engine.h"
#include "tsimport/coordinates/Instrument.h"
#include "tsimport/coordinates/Tolerances.h"
#include "tsimport/survey/Writer.h"

namespace tsimport {

struct ComputeOptions {
    coordinates::Reading reading;
    coordinates::Adjustment adjustment = coordinates::Adjustment::None;
    // With least squares: held by minimal constraints, the file's points of known position adjusted too.
    bool freeNetwork = false;
    coordinates::Instrument instrument;
    coordinates::Tolerances tolerances;
    // With --crs and no --scale-factor: the projection's scale at the survey goes into the
    // reading's scale, where the command line puts it.
    bool gridScale = true;
    // The projection's point scale factor at (e, n), or none; given with --crs.
    std::function<std::optional<double>(double e, double n)> gridScaleAt;
    // Why gridScaleAt gives none at (e, n), for the note that says so.
    std::function<std::string(double e, double n)> noGridScaleAt;
    // The geoid's separation at (e, n), from the geoid of --crs or a global model; given with --crs.
    std::function<std::optional<coordinates::Geoid>(double e, double n)> geoidAt;
    // --geoid-separation: N given, or the heights said to be ellipsoidal (N 0); it takes the place
    // of geoidAt.
    std::optional<coordinates::Geoid> geoid;
};

// A word for the user about what could not be computed, as one line without its end.
using NoteSink = std::function<void(const std::string& line)>;

// The writer `inner` gets each station with the position found for it (marked computed when it
// came from observations), then after the file's last station the other places that its
// observations placed, as points, and at EndFile the file's traverses and checks. A station set up
// before anything gave it a position waits, with what follows it, until a later set-up places it
// or the file ends. With an adjustment the stations and observations of a file are held until its
// end, when every position is final; `refusals` hears of each traverse that cannot be adjusted
// since it does not close, and of each closed traverse outside its tolerances (never adjusted);
// `warnings` of each check, face or round difference beyond its tolerance, which `inner` gets as a
// warning too.
std::unique_ptr<ISurveyWriter> ComputingWriter(std::unique_ptr<ISurveyWriter> inner,
                                               const ComputeOptions& options, NoteSink notes,
                                               NoteSink refusals = {}, NoteSink warnings = {});

}  // namespace tsimport

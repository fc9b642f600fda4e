#pragma once
// Puts the positions computed from the observations into the survey on its way to a writer.
#include <functional>
#include <memory>
#include <string>

#include "tsimport/coordinates/Engine.h"
#include "tsimport/survey/Writer.h"

namespace tsimport {

struct ComputeOptions {
    coordinates::Reading reading;
    coordinates::Adjustment adjustment = coordinates::Adjustment::None;
};

// A word for the user about what could not be computed, as one line without its end.
using NoteSink = std::function<void(const std::string& line)>;

// The writer `inner` gets each station with the position found for it by then (marked computed
// when it came from observations), then after the file's last station the places that its
// observations placed, as points, and at EndFile the file's traverses and checks. With an
// adjustment the stations and observations of a file are held until its end, when every position
// is final.
std::unique_ptr<ISurveyWriter> ComputingWriter(std::unique_ptr<ISurveyWriter> inner,
                                               const ComputeOptions& options, NoteSink notes);

}  // namespace tsimport

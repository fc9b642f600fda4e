#pragma once
// The records of a survey as the import hands them to the output formats.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tsimport/survey/Units.h"

namespace tsimport {

// Values are in the host's units: decimal degrees, metres, millimetres of mercury, degrees Celsius.
struct SurveyPoint {
    std::string name;
    std::optional<std::string> code;
    std::optional<double> n, e, z;
};

struct SurveyStation {
    std::string name;
    std::optional<std::string> code;
    std::optional<double> n, e, z;
    std::optional<double> instrumentHeight;
    std::optional<double> pressure;
    std::optional<double> temperature;
};

struct SurveyObservation {
    std::optional<std::size_t> station;  // index of the latest station before it; none before the first
    std::string target;
    std::optional<std::string> code;
    std::optional<double> firstAngle, secondAngle;
    std::optional<double> firstDistance, secondDistance;
};

// The import reads every file twice: header, meteo and point records first, then station and
// observation records. An error ends the pass it happens in.
enum class ImportPass { First, Second };

struct FileError {
    std::optional<std::int64_t> line;  // one-based; none for messages about the whole file
    std::string message;
    // The pass the error ended; none for messages about the whole file.
    std::optional<ImportPass> pass = std::nullopt;
};

// What is known of a file as a whole.
struct FileInfo {
    std::string name;  // as the command line gave it
    FileUnits units;   // known at EndFile
};

// A whole file held in memory, for what must see all of a file at once (the plan view).
struct SurveyFile {
    std::string name;  // as the command line gave it
    std::vector<SurveyPoint> points;
    std::vector<SurveyStation> stations;
    std::vector<SurveyObservation> observations;  // in file order
    std::vector<FileError> errors;
};

struct Survey {
    std::vector<SurveyFile> files;
};

}  // namespace tsimport

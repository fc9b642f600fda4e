#pragma once
// The records of a survey as the import hands them to the output formats.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

struct FileError {
    std::optional<std::int64_t> line;  // one-based; none for messages about the whole file
    std::string message;
};

// What is known of a file as a whole.
struct FileInfo {
    std::string name;  // as the command line gave it
};

}  // namespace tsimport

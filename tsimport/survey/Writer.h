#pragma once
// What the host hands a survey to as the import goes: the writer interface, what a writer needs of
// the import, and the options of the command line that a writer may use.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tsimport/survey/Survey.h"

namespace tsimport {

// Receives the survey as it is imported, in file order. Values are in the host's units (decimal
// degrees, metres, millimetres of mercury, degrees Celsius). Every record arrives complete, once:
//   BeginFile, then its points (all of them come before any station), then each station followed
//   by its observations (an observation before the first station comes before it, without a
//   station), then EndFile; errors may come anywhere between BeginFile and EndFile.
// Finish follows the last file; a writer writes there what it held back. A writer keeps no more
// than its format must hold back: records are not kept by the caller after the call.
// Any call may throw (CError for a failure of the output itself); the output is then dropped.
class ISurveyWriter {
  public:
    virtual ~ISurveyWriter() = default;

    virtual void BeginFile(const FileInfo& /*file*/) {}
    virtual void Point(const SurveyPoint& /*point*/) {}
    virtual void Station(const SurveyStation& /*station*/) {}
    virtual void Observation(const SurveyObservation& /*observation*/) {}
    // A station's observations as the host hands them on, together: each to Observation, unless a
    // writer does better for seeing the ones to come.
    virtual void Observations(std::span<const SurveyObservation> observations) {
        for (const SurveyObservation& observation : observations) Observation(observation);
    }
    virtual void Error(const FileError& /*error*/) {}
    // Comes, like errors, anywhere between BeginFile and EndFile.
    virtual void Warning(const FileWarning& /*warning*/) {}
    // The same file as at BeginFile, with anything learnt while it was read.
    virtual void EndFile(const FileInfo& /*file*/) {}
    // One call of the plug-in on the host, as a line without its end; only with Need::HostCalls.
    virtual void HostCall(std::string_view /*line*/) {}
    virtual void Finish() {}
};

// What a format needs of the import. tsimport skips what no format needs.
enum class Need : unsigned {
    Points = 1u << 0,
    Stations = 1u << 1,
    Observations = 1u << 2,
    Errors = 1u << 3,
    HostCalls = 1u << 4,  // every call of the plug-in on the host (the trace)
};
constexpr Need operator|(Need a, Need b) { return Need(static_cast<unsigned>(a) | static_cast<unsigned>(b)); }
constexpr bool Has(Need set, Need one) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(one)) != 0;
}
constexpr Need kWholeSurvey = Need::Points | Need::Stations | Need::Observations | Need::Errors;

// A coordinate system as the command line gave it (--crs, --to-crs), already checked.
struct CoordinateSystem {
    std::string definition;   // anything GDAL accepts: EPSG:32637, a WKT or PROJ string, a .prj file
    std::string urn;          // how text formats name it: urn:ogc:def:crs:EPSG::32637, else the WKT
    bool geographic = false;  // latitude and longitude in degrees, not metres on a plane
    // The plane's linear unit, in which positions (and heights) are written: metres in one unit, its
    // name as the outputs say it (metre, international_foot, us_survey_foot, or GDAL's) and its
    // symbol for a column's heading. A geographic system: degree, heights in metres.
    double metresPerUnit = 1;
    std::string unit = "metre";
    std::string unitSymbol = "m";
    // Its heights are of a datum it names (a compound system's vertical part, a geographic system's
    // ellipsoid in three dimensions), so PROJ can carry them into another's.
    bool vertical = false;
    // Its heights' unit in metres, where it says what they are of: a compound system's vertical
    // unit may differ from its plane's (feet and metres). Outputs write heights in `unit`.
    double metresPerHeightUnit = 1;
};

// The parts of a survey, for formats that write them apart; Layers.h describes each.
enum class Layer {
    Points,
    Stations,
    Observations,
    Errors,
    Warnings,
    Traverses,
    Orientations,
    Residuals,
    Ellipses
};
inline constexpr int kLayerCount = 9;

// The options of the command line that a writer may use.
struct WriterOptions {
    // --layer: the one layer to write, for a format that writes one (CSV); none for its default.
    std::optional<Layer> layer;
    // The coordinate system of the coordinates the writer is handed (after --to-crs); none when
    // the survey's is not known.
    std::optional<CoordinateSystem> crs;
    // What each field of an observation means (--reading), for formats that name it (LandXML).
    coordinates::Reading reading;
    // The options that the format declares (FormatOption) and the command line gave, by name.
    std::map<std::string, std::string, std::less<>> values;

    const std::string* Value(std::string_view name) const {
        const auto found = values.find(name);
        return found != values.end() ? &found->second : nullptr;
    }
};

}  // namespace tsimport

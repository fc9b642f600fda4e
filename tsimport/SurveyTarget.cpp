/*
 * Turns a stream of calls about files, lines, points, stations and observations into records of
 * the survey. The calls carry no handles: each setter writes to the record added latest, so the
 * order of calls decides where a value lands. Two markers remember which kind of record takes
 * coordinates and which takes a code. BeginFile opens a new file record and resets the markers and
 * the line tracking. The observer, if there is one, hears of each file, error and progress step.
 */
#include "tsimport/SurveyTarget.h"

#include "platform/Utf8.h"
#include "tsimport/Converters.h"

namespace tsimport {

CSurveyTarget::CSurveyTarget(Survey& survey, IImportObserver* observer)
    : m_survey(survey), m_observer(observer), m_factory(NewUnitConverterFactory()) {}

Plugin::IUnitConverterFactory* CSurveyTarget::GetUnitConverterFactory() {
    // The caller gets a reference of its own to release, while m_factory keeps the one that holds
    // the factory alive.
    m_factory->AddRef();
    return m_factory.Get();
}

// The other methods go through here, so back() is never called on an empty list of files.
SurveyFile& CSurveyTarget::Current() {
    // Calls before the first BeginFile still have a file to land in.
    if (m_survey.files.empty()) m_survey.files.emplace_back();
    return m_survey.files.back();
}

void CSurveyTarget::BeginFile(const platform::WChar* name) {
    m_survey.files.emplace_back().name = platform::ToUtf8(name);
    m_currentLine = -1;
    m_anyLine = false;
    m_pass = ImportPass::First;
    m_latestPositioned = m_latestCoded = Latest::None;
    if (m_observer != nullptr) m_observer->FileStarted(m_survey.files.back());
}

void CSurveyTarget::SetCurrentLine(std::int32_t index) {
    // Each pass starts at the first line again; the first line comes round only once more.
    if (index == 0 && m_anyLine) m_pass = ImportPass::Second;
    if (index >= 0) m_anyLine = true;
    m_currentLine = index;
}

void CSurveyTarget::ReportError(const platform::WChar* text) {
    FileError error;
    error.message = platform::ToUtf8(text);
    if (m_currentLine >= 0) {
        error.line = std::int64_t{m_currentLine} + 1;
        error.pass = m_pass;
    }
    SurveyFile& file = Current();
    file.errors.push_back(std::move(error));
    if (m_observer != nullptr) m_observer->ErrorReported(file, file.errors.back());
}

void CSurveyTarget::SetProgress(float percent) {
    if (m_observer != nullptr) m_observer->ProgressChanged(Current(), percent);
}

void CSurveyTarget::AddPoint(const platform::WChar* name) {
    Current().points.emplace_back().name = platform::ToUtf8(name);
    m_latestPositioned = m_latestCoded = Latest::Point;
}

// The caller passes the matching field of both record types, and the marker picks one. back() is
// valid because a marker names a kind only after such a record was added to the current file.
std::optional<double>* CSurveyTarget::Coordinate(std::optional<double> SurveyPoint::*pointField,
                                                 std::optional<double> SurveyStation::*stationField) {
    SurveyFile& file = Current();
    if (m_latestPositioned == Latest::Point) return &(file.points.back().*pointField);
    if (m_latestPositioned == Latest::Station) return &(file.stations.back().*stationField);
    return nullptr;
}

void CSurveyTarget::SetN(double value) {
    if (auto* field = Coordinate(&SurveyPoint::n, &SurveyStation::n)) *field = value;
}

void CSurveyTarget::SetE(double value) {
    if (auto* field = Coordinate(&SurveyPoint::e, &SurveyStation::e)) *field = value;
}

void CSurveyTarget::SetZ(double value) {
    if (auto* field = Coordinate(&SurveyPoint::z, &SurveyStation::z)) *field = value;
}

// A code may also belong to an observation, hence a marker separate from the one for coordinates.
// After AddStation and AddObservation, SetCode goes to the observation but SetN still goes to the
// station.
void CSurveyTarget::SetCode(const platform::WChar* code) {
    SurveyFile& file = Current();
    switch (m_latestCoded) {
        case Latest::Point:
            file.points.back().code = platform::ToUtf8(code);
            break;
        case Latest::Station:
            file.stations.back().code = platform::ToUtf8(code);
            break;
        case Latest::Observation:
            file.observations.back().code = platform::ToUtf8(code);
            break;
        case Latest::None:
            break;
    }
}

// From here until the next AddPoint, coordinates go to this station.
void CSurveyTarget::AddStation(const platform::WChar* name) {
    Current().stations.emplace_back().name = platform::ToUtf8(name);
    m_latestPositioned = m_latestCoded = Latest::Station;
}

// Takes the last station even if a point was added after it, unlike Coordinate. Null before the
// first station, and the setters then drop the value.
SurveyStation* CSurveyTarget::LatestStation() {
    SurveyFile& file = Current();
    return file.stations.empty() ? nullptr : &file.stations.back();
}

SurveyObservation* CSurveyTarget::LatestObservation() {
    SurveyFile& file = Current();
    return file.observations.empty() ? nullptr : &file.observations.back();
}

void CSurveyTarget::SetInstrumentHeight(double value) {
    if (auto* station = LatestStation()) station->instrumentHeight = value;
}

void CSurveyTarget::AddObservation(const platform::WChar* targetName) {
    SurveyFile& file = Current();
    SurveyObservation observation;
    observation.target = platform::ToUtf8(targetName);
    // An observation before any station is kept; it just has no station.
    if (!file.stations.empty()) observation.station = file.stations.size() - 1;
    file.observations.push_back(std::move(observation));
    // m_latestPositioned is left alone, since an observation has no coordinates to set.
    m_latestCoded = Latest::Observation;
}

// Weather belongs to the station, so it may arrive before or after the station's observations.
void CSurveyTarget::SetPressure(double value) {
    if (auto* station = LatestStation()) station->pressure = value;
}

void CSurveyTarget::SetTemperature(double value) {
    if (auto* station = LatestStation()) station->temperature = value;
}

// This and the three setters below fill the latest observation; before the first one in the file
// the value is dropped.
void CSurveyTarget::SetFirstAngle(double value) {
    if (auto* observation = LatestObservation()) observation->firstAngle = value;
}

void CSurveyTarget::SetSecondAngle(double value) {
    if (auto* observation = LatestObservation()) observation->secondAngle = value;
}

void CSurveyTarget::SetFirstDistance(double value) {
    if (auto* observation = LatestObservation()) observation->firstDistance = value;
}

void CSurveyTarget::SetSecondDistance(double value) {
    if (auto* observation = LatestObservation()) observation->secondDistance = value;
}

}  // namespace tsimport

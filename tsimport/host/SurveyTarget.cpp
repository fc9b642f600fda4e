#include "tsimport/host/SurveyTarget.h"
#include "tsimport/sys/Error.h"

#include "platform/Utf8.h"
#include "tsimport/host/Converters.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/Watchdog.h"

namespace tsimport {

namespace {

// A name or code as UTF-8. Nearly all are ASCII, whose units are their bytes: those are copied so,
// without the general conversion, which gives the same.
std::string Utf8Of(const platform::WChar* text) {
    if (text == nullptr) return {};
    std::size_t size = 0;
    std::uint32_t units = 0;
    for (; text[size] != 0; ++size) units |= static_cast<std::uint32_t>(text[size]);
    if (units >= 0x80) return platform::ToUtf8(text);
    std::string ascii(size, '\0');
    for (std::size_t i = 0; i < size; ++i) ascii[i] = static_cast<char>(text[i]);
    return ascii;
}

}  // namespace

// The callback holds `this`, so it must not run once the target is gone. A unit chosen before the
// file's first line counts as coming from the settings, a later one as coming from the file's
// header.
CSurveyTarget::CSurveyTarget(ISurveyWriter& writer, Need needs, IImportObserver* observer)
    : m_writer(writer),
      m_points(Has(needs, Need::Points)),
      m_stations(Has(needs, Need::Stations)),
      m_observations(Has(needs, Need::Observations)),
      m_errors(Has(needs, Need::Errors)),
      m_observer(observer),
      m_factory(NewUnitConverterFactory([this](UnitKind kind, Unit unit) {
          // Outside a file there is nothing to tell it to.
          if (m_inFile)
              m_file.units.Of(kind) =
                  UnitInForce{unit, m_anyLine ? UnitSource::FileHeader : UnitSource::Settings};
      })) {}

// Must follow the choice of the unit: with none in force the name is dropped, and a later choice
// replaces the whole entry, declared name included.
void CSurveyTarget::Declare(UnitKind kind, std::string_view unit) {
    if (auto& inForce = m_file.units.Of(kind)) inForce->declared = unit;
}

void CSurveyTarget::ReadIn(UnitKind kind, const UnitInForce& unit) { m_file.units.Of(kind) = unit; }

Plugin::IUnitConverterFactory* CSurveyTarget::GetUnitConverterFactory() {
    // The caller gets a reference of its own to release; m_factory keeps the target's.
    m_factory->AddRef();
    return m_factory.Get();
}

// Opens a nameless file for the writer, without telling the observer that one has started.
void CSurveyTarget::EnsureFile() {
    if (m_inFile) return;
    m_inFile = true;
    m_file = FileInfo{};
    m_writer.BeginFile(m_file);
}

void CSurveyTarget::FlushPoint() {
    if (!m_point) return;
    m_writer.Point(*m_point);
    m_point.reset();
}

void CSurveyTarget::FlushStation() {
    if (m_station) m_writer.Station(*m_station);
    m_writer.Observations(m_pending);
    m_pending.clear();
    m_station.reset();
}

void CSurveyTarget::EndFile() {
    FlushPoint();
    FlushStation();
    // The writer gets m_file again because units may have been filled in since it began. It stays
    // readable through CurrentFile afterwards.
    m_writer.EndFile(m_file);
    m_inFile = false;
}

void CSurveyTarget::EndImport() {
    if (m_inFile) EndFile();
}

void CSurveyTarget::BeginFile(const platform::WChar* name) {
    if (m_inFile) EndFile();
    m_inFile = true;
    m_file = FileInfo{};
    m_file.name = name != nullptr && !m_opened.empty() && m_opened == name ? m_shown : platform::ToUtf8(name);
    // With -1, an error reported before the first line carries no line number.
    m_currentLine = -1;
    m_stationCount = 0;
    m_anyLine = false;
    m_pass = ImportPass::First;
    m_latestPositioned = m_latestCoded = Latest::None;
    m_writer.BeginFile(m_file);
    sys::SetActivity("importing " + m_file.name);
    if (m_observer != nullptr) m_observer->FileStarted(m_file);
}

// For the indexes 0, 1, 2, 0, the first 0 finds m_anyLine false and stays in the first pass, and
// the last 0 starts the second. Each call is also a point where an interrupt ends the import, by
// an exception that leaves through the caller.
void CSurveyTarget::SetCurrentLine(std::int32_t index) {
    // Each pass starts at the first line again; the first line comes round only once more.
    if (index == 0 && m_anyLine) m_pass = ImportPass::Second;
    if (index >= 0) m_anyLine = true;
    if (sys::InterruptRequested()) throw CError(ExitStatus::NotCompleted, "interrupted");
    m_currentLine = index;
}

void CSurveyTarget::ReportError(const platform::WChar* text) {
    EnsureFile();
    FileError error;
    error.message = platform::ToUtf8(text);
    if (m_currentLine >= 0) {
        // Indexes count from 0 and reported lines from 1. Widening first keeps index 2147483647
        // from overflowing.
        error.line = std::int64_t{m_currentLine} + 1;
        error.pass = m_pass;
    }
    Report(error);
}

void CSurveyTarget::Report(const FileError& error) {
    EnsureFile();
    if (m_errors) m_writer.Error(error);
    if (m_observer != nullptr) m_observer->ErrorReported(m_file, error);
}

void CSurveyTarget::Report(const FileWarning& warning) {
    EnsureFile();
    // Warnings come under the same need as errors.
    if (m_errors) m_writer.Warning(warning);
    if (m_observer != nullptr) m_observer->WarningReported(m_file, warning);
}

void CSurveyTarget::SetProgress(float percent) {
    EnsureFile();
    if (m_observer != nullptr) m_observer->ProgressChanged(m_file, percent);
}

void CSurveyTarget::AddPoint(const platform::WChar* name) {
    EnsureFile();
    FlushPoint();
    if (m_points) m_point.emplace().name = Utf8Of(name);
    m_latestPositioned = m_latestCoded = Latest::Point;
}

// AddObservation leaves m_latestPositioned alone, so a coordinate set after a station's
// observations still reaches the station. Null means the record was not built or none has begun.
std::optional<double>* CSurveyTarget::Coordinate(std::optional<double> SurveyPoint::*pointField,
                                                 std::optional<double> SurveyStation::*stationField) {
    if (m_latestPositioned == Latest::Point && m_point) return &(*m_point.*pointField);
    if (m_latestPositioned == Latest::Station && m_station) return &(*m_station.*stationField);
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

void CSurveyTarget::SetCode(const platform::WChar* code) {
    switch (m_latestCoded) {
        case Latest::Point:
            if (m_point) m_point->code = Utf8Of(code);
            break;
        case Latest::Station:
            if (m_station) m_station->code = Utf8Of(code);
            break;
        case Latest::Observation:
            if (auto* observation = LatestObservation()) observation->code = Utf8Of(code);
            break;
        case Latest::None:
            break;
    }
}

void CSurveyTarget::AddStation(const platform::WChar* name) {
    EnsureFile();
    FlushPoint();
    FlushStation();
    ++m_stationCount;
    if (m_stations) m_station.emplace().name = Utf8Of(name);
    m_latestPositioned = m_latestCoded = Latest::Station;
}

// The pointer holds only until the next AddObservation or flush, either of which may move or
// destroy the element.
SurveyObservation* CSurveyTarget::LatestObservation() {
    return m_pending.empty() ? nullptr : &m_pending.back();
}

// Reaches the open station even after points or observations have been added, as do pressure and
// temperature.
void CSurveyTarget::SetInstrumentHeight(double value) {
    if (m_station) m_station->instrumentHeight = value;
}

void CSurveyTarget::AddObservation(const platform::WChar* targetName) {
    EnsureFile();
    m_latestCoded = Latest::Observation;
    if (!m_observations) return;
    SurveyObservation& observation = m_pending.emplace_back();
    observation.target = Utf8Of(targetName);
    // An observation before any station is kept; it just has no station.
    if (m_stationCount > 0) observation.station = m_stationCount - 1;
    if (m_currentLine >= 0) observation.line = std::int64_t{m_currentLine} + 1;
}

void CSurveyTarget::SetPressure(double value) {
    if (m_station) m_station->pressure = value;
}

void CSurveyTarget::SetTemperature(double value) {
    if (m_station) m_station->temperature = value;
}

// Between AddStation and the next AddObservation nothing is pending, so angles and distances set
// there are dropped.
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

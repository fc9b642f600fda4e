// JSON: every file with its points, stations, observations and errors. Points and stations are
// written as they arrive; a file's observations and errors wait for its end, since its stations
// come first in the document.
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tsimport/formats/Format.h"
#include "tsimport/formats/JsonText.h"
#include "tsimport/formats/ObservationStore.h"
#include "tsimport/survey/FieldNames.h"

namespace tsimport {

namespace {

class CJsonWriter final : public ISurveyWriter {
  public:
    explicit CJsonWriter(std::ostream& out) : m_out(out), m_document(out, 0) {
        json::CObject units(m_document.Key("units"), 2);
        units.Text("angle", "degree");
        units.Text("distance", "metre");
        units.Text("pressure", "mmHg");
        units.Text("temperature", "degC");
        units.Close();
        m_files.emplace(m_document.Key("files"), 2);
    }

    void BeginFile(const FileInfo& file) override {
        m_file.emplace(m_files->Next(), 4);
        m_file->Text(field::kName, file.name);
        m_points.emplace(m_file->Key("points"), 6);
    }

    void Point(const SurveyPoint& point) override {
        if (!m_points) return;  // the plug-in gives every point before the first station
        json::CObject object(m_points->Next(), 8);
        object.Text(field::kName, point.name);
        object.TextIfGiven(field::kCode, point.code);
        object.Number(field::kN, point.n);
        object.Number(field::kE, point.e);
        object.Number(field::kZ, point.z);
        object.Close();
    }

    void Station(const SurveyStation& station) override {
        OpenStations();
        json::CObject object(m_stations->Next(), 8);
        object.Text(field::kName, station.name);
        object.TextIfGiven(field::kCode, station.code);
        object.Number(field::kN, station.n);
        object.Number(field::kE, station.e);
        object.Number(field::kZ, station.z);
        object.Number(field::kInstrumentHeight, station.instrumentHeight);
        object.Number(field::kPressure, station.pressure);
        object.Number(field::kTemperature, station.temperature);
        object.Close();
        m_stationNames.push_back(station.name);
    }

    void Observation(const SurveyObservation& observation) override { m_observations.Add(observation); }

    void Error(const FileError& error) override { m_errors.push_back(error); }

    void EndFile(const FileInfo& file) override {
        OpenStations();
        m_stations->Close();
        m_stations.reset();

        json::CArray observations(m_file->Key("observations"), 6);
        m_observations.ForEach([&](const SurveyObservation& o) {
            json::CObject object(observations.Next(), 8);
            if (o.station) object.Text(field::kStation, m_stationNames.at(*o.station));
            object.Text(field::kTarget, o.target);
            object.TextIfGiven(field::kCode, o.code);
            object.Number(field::kFirstAngle, o.firstAngle);
            object.Number(field::kSecondAngle, o.secondAngle);
            object.Number(field::kFirstDistance, o.firstDistance);
            object.Number(field::kSecondDistance, o.secondDistance);
            object.Close();
        });
        observations.Close();
        m_observations.Clear();
        m_stationNames.clear();

        json::CArray errors(m_file->Key("errors"), 6);
        for (const FileError& error : m_errors) {
            json::CObject object(errors.Next(), 8);
            if (error.line) object.Key(field::kLine) << std::to_string(*error.line);
            object.Text(field::kMessage, error.message);
            object.Close();
        }
        errors.Close();
        m_errors.clear();

        // The units the file was read in (the values above are in the document's units), each with
        // where it came from: the settings, or the file's own header.
        json::CObject units(m_file->Key("units"), 6);
        for (const UnitKindInfo& kind : kUnitKinds) {
            const auto& inForce = file.units.Of(kind.kind);
            if (!inForce) continue;
            json::CObject unit(units.Key(kind.name), 8);
            unit.Text("unit", NameOf(inForce->unit));
            unit.Text("from", inForce->source == UnitSource::Settings ? "settings" : "file");
            unit.Close();
        }
        units.Close();
        m_file->Close();
        m_file.reset();
    }

    void Finish() override {
        m_files->Close();
        m_document.Close();
        m_out << '\n';
    }

  private:
    void OpenStations() {
        if (m_stations) return;
        m_points->Close();
        m_points.reset();
        m_stations.emplace(m_file->Key("stations"), 6);
    }

    std::ostream& m_out;
    json::CObject m_document;
    std::optional<json::CArray> m_files;
    std::optional<json::CObject> m_file;
    std::optional<json::CArray> m_points;
    std::optional<json::CArray> m_stations;
    CObservationStore m_observations;
    std::vector<std::string> m_stationNames;  // of this file, by index: an observation names its station
    std::vector<FileError> m_errors;
};

}  // namespace

FormatRow JsonFormat() {
    return {"json", "every file with its points, stations, observations and errors", kWholeSurvey,
            SinkKind::Stream, [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CJsonWriter>(*setup.sink.stream);
            }};
}

}  // namespace tsimport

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
        m_file->Text("name", file.name);
        m_points.emplace(m_file->Key("points"), 6);
    }

    void Point(const SurveyPoint& point) override {
        if (!m_points) return;  // the plug-in gives every point before the first station
        json::CObject object(m_points->Next(), 8);
        object.Text("name", point.name);
        object.TextIfGiven("code", point.code);
        object.Number("n", point.n);
        object.Number("e", point.e);
        object.Number("z", point.z);
        object.Close();
    }

    void Station(const SurveyStation& station) override {
        OpenStations();
        json::CObject object(m_stations->Next(), 8);
        object.Text("name", station.name);
        object.TextIfGiven("code", station.code);
        object.Number("n", station.n);
        object.Number("e", station.e);
        object.Number("z", station.z);
        object.Number("instrumentHeight", station.instrumentHeight);
        object.Number("pressure", station.pressure);
        object.Number("temperature", station.temperature);
        object.Close();
    }

    void Observation(const SurveyObservation& observation) override { m_observations.Add(observation); }

    void Error(const FileError& error) override { m_errors.push_back(error); }

    void EndFile(const FileInfo& /*file*/) override {
        OpenStations();
        m_stations->Close();
        m_stations.reset();

        json::CArray observations(m_file->Key("observations"), 6);
        m_observations.ForEach([&](const SurveyObservation& o) {
            json::CObject object(observations.Next(), 8);
            if (o.station) object.Key("station") << std::to_string(*o.station);
            object.Text("target", o.target);
            object.TextIfGiven("code", o.code);
            object.Number("firstAngle", o.firstAngle);
            object.Number("secondAngle", o.secondAngle);
            object.Number("firstDistance", o.firstDistance);
            object.Number("secondDistance", o.secondDistance);
            object.Close();
        });
        observations.Close();
        m_observations.Clear();

        json::CArray errors(m_file->Key("errors"), 6);
        for (const FileError& error : m_errors) {
            json::CObject object(errors.Next(), 8);
            if (error.line) object.Key("line") << std::to_string(*error.line);
            object.Text("message", error.message);
            object.Close();
        }
        errors.Close();
        m_errors.clear();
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

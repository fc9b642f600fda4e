// JSON: every file with its points, stations, observations and errors, and how its observations
// were read, its traverses and checks. Points are written as they arrive; a file's stations,
// observations and errors wait for its end, since the points computed from its observations come
// after them and belong in the same array.
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tsimport/formats/Format.h"
#include "tsimport/formats/JsonText.h"
#include "tsimport/survey/FieldNames.h"
#include "tsimport/survey/Layers.h"
#include "tsimport/survey/ObservationStore.h"
#include "tsimport/survey/Units.h"

namespace tsimport {

namespace {

class CJsonWriter final : public ISurveyWriter {
  public:
    CJsonWriter(std::ostream& out, const std::optional<CoordinateSystem>& crs)
        : m_out(out), m_document(m_out, 0) {
        json::CObject units(m_document.Key("units"), 2);
        // What every value of the output is in: the host converts to these.
        units.Text("angle", NameOf(Unit::Degrees));
        units.Text("distance", NameOf(Unit::Metres));
        units.Text("pressure", NameOf(Unit::MillimetresOfMercury));
        units.Text("temperature", NameOf(Unit::Celsius));
        // Positions are in the output system's unit: said where it is not the distances' metre.
        if (crs && crs->unit != "metre") units.Text("coordinates", crs->unit);
        units.Close();
        m_files.emplace(m_document.Key("files"), 2);
    }

    void BeginFile(const FileInfo& file) override {
        m_file.emplace(m_files->Next(), 4);
        m_file->Text(field::kName, file.name);
        m_points.emplace(m_file->Key("points"), 6);
    }

    // Points computed from the observations come after the stations: stations, which are few,
    // wait for the file's end, so that every point is in one array.
    void Point(const SurveyPoint& point) override { Element(*m_points, Layer::Points, {.point = &point}); }

    void Station(const SurveyStation& station) override {
        m_stations.push_back(station);
        m_stationNames.push_back(station.name);
    }

    void Observation(const SurveyObservation& observation) override { m_observations.Add(observation); }

    void Error(const FileError& error) override { m_errors.push_back(error); }

    void Warning(const FileWarning& warning) override { m_warnings.push_back(warning); }

    void EndFile(const FileInfo& file) override {
        m_points->Close();
        m_points.reset();
        WriteArray("stations", Layer::Stations, m_stations,
                   [](const SurveyStation& s) { return Record{.station = &s}; });
        m_stations.clear();
        json::CArray observations(m_file->Key("observations"), 6);
        m_observations.ForEach([&](const SurveyObservation& o) {
            Record record{.observation = &o};
            if (o.station) record.stationName = m_stationNames.at(*o.station);
            Element(observations, Layer::Observations, record);
        });
        observations.Close();
        m_observations.Clear();
        m_stationNames.clear();
        WriteArray("errors", Layer::Errors, m_errors, [](const FileError& e) { return Record{.error = &e}; });
        m_errors.clear();
        // Only a file that has warnings has the member, so that the document of a file without
        // stays as it was.
        if (!m_warnings.empty()) {
            WriteArray("warnings", Layer::Warnings, m_warnings,
                       [](const FileWarning& w) { return Record{.warning = &w}; });
            m_warnings.clear();
        }

        // The units the file was read in (the values above are in the document's units), each with
        // where it came from: the settings, or the file's own header.
        json::CObject units(m_file->Key("units"), 6);
        for (const UnitKindInfo& kind : kUnitKinds) {
            const auto& inForce = file.units.Of(kind.kind);
            if (!inForce) continue;
            json::CObject unit(units.Key(kind.name), 8);
            unit.Text("unit", NameOf(inForce->unit));
            unit.Text("from", inForce->source == UnitSource::Settings ? "settings" : "file");
            if (inForce->declared) unit.Text("declared", *inForce->declared);
            unit.Close();
        }
        units.Close();
        if (file.computation) WriteComputation(*file.computation);
        m_file->Close();
        m_file.reset();
    }

    void Finish() override {
        m_files->Close();
        m_document.Close();
        m_out.Add('\n');
        m_out.Flush();
    }

  private:
    // One record as an element of `array`, with its layer's fields but the file, which holds it.
    static void Element(json::CArray& array, Layer layer, const Record& record) {
        json::CObject object(array.Next(), array.Indent() + 2);
        json::PutFields(object, LayerOf(layer).fields, record, FieldRole::File);
        object.Close();
    }

    template <class Item, class RecordOf>
    void WriteArray(const char* key, Layer layer, const std::vector<Item>& items, RecordOf recordOf) {
        json::CArray array(m_file->Key(key), 6);
        for (const Item& item : items) Element(array, layer, recordOf(item));
        array.Close();
    }

    // How the observations were read, the traverses and the checks.
    void WriteComputation(const FileComputation& computation) {
        json::Json reading = json::Json::object();
        for (const auto& [name, meaning] : coordinates::Meanings(computation.reading)) {
            reading[std::string(name)] = meaning;
        }
        if (computation.reading.targetHeight)
            reading[field::kTargetHeight] = *computation.reading.targetHeight;
        reading["refraction"] =
            computation.reading.refraction ? json::Json(*computation.reading.refraction) : json::Json();
        reading["scale"] = computation.reading.scale;
        reading["scale_ppm"] = (computation.reading.scale - 1) * 1e6;
        // The scale's parts where it is the projection's at the survey, null otherwise.
        const auto& grid = computation.reading.grid;
        const auto part = [&](auto value) { return grid ? json::Json(value(*grid)) : json::Json(); };
        using Grid = coordinates::GridReduction;
        reading["projection_scale"] = part([](const Grid& g) { return g.projection; });
        reading["height_reduction_ppm"] = part([](const Grid& g) { return (g.HeightFactor() - 1) * 1e6; });
        reading["mean_height"] = part([](const Grid& g) { return g.height; });
        reading["geoid_separation"] = part([](const Grid& g) { return g.geoid.separation; });
        reading["geoid_source"] = part([](const Grid& g) { return g.geoid.source; });
        reading["atmosphere"] =
            computation.reading.atmosphere ? json::Json(*computation.reading.atmosphere) : json::Json();
        json::PutIndented(m_file->Key(field::kReading), reading, 6);

        json::CArray traverses(m_file->Key("traverses"), 6);
        for (const coordinates::Traverse& t : computation.outcome.traverses) {
            Element(traverses, Layer::Traverses, {.traverse = &t});
        }
        traverses.Close();

        json::CArray checks(m_file->Key("checks"), 6);
        for (const coordinates::Check& c : computation.outcome.checks) {
            json::CObject object(checks.Next(), 8);
            object.Text(field::kStation, c.station);
            object.Text(field::kTarget, c.target);
            object.Text(field::kFirstFrom, c.known ? "file" : "observation");
            object.Number(field::kDifferenceE, c.de);
            object.Number(field::kDifferenceN, c.dn);
            object.Number(field::kDifferenceZ, c.dh);
            object.Number(field::kDifferenceHorizontal, c.dHorizontal);
            if (c.line) object.Integer(field::kLine, *c.line);
            object.Flag(field::kBeyondTolerance, c.beyond);
            object.Close();
        }
        checks.Close();

        json::CArray orientations(m_file->Key("orientations"), 6);
        for (const coordinates::Orientation& o : computation.outcome.orientations) {
            Element(orientations, Layer::Orientations, {.orientation = &o});
        }
        orientations.Close();

        // Each set-up's collimation and index error, from its targets sighted in both faces.
        json::CArray faces(m_file->Key("faces"), 6);
        for (const coordinates::Faces& f : computation.outcome.faces) {
            json::CObject object(faces.Next(), 8);
            object.Integer(field::kSetUp, static_cast<std::int64_t>(f.setUp) + 1);
            object.Text(field::kStation, f.station);
            object.Integer(field::kBothFaces, static_cast<std::int64_t>(f.targets));
            object.Number(field::kCollimation, f.collimation);
            object.Number(field::kIndexError, f.indexError);
            object.Close();
        }
        faces.Close();
        if (computation.network) WriteAdjustment(*computation.network);
    }

    // --adjust lsq: the statistics, the unknown points and every observation's residual.
    void WriteAdjustment(const coordinates::NetworkAdjustment& adjustment) {
        const auto statistics = [&](const coordinates::Statistics& s) {
            json::Json object = {{"observations", s.observations},
                                 {"unknowns", s.unknowns},
                                 {"redundancy", s.redundancy},
                                 {"iterations", s.iterations}};
            object["sigma0"] = s.redundancy > 0 ? json::Json(s.sigma0) : json::Json();
            object["vtpv"] = s.chi2;
            object["chi2_limit"] = s.redundancy > 0 ? json::Json(s.chi2Limit) : json::Json();
            object["global_test"] = s.redundancy == 0 ? "none" : s.globalPassed ? "passed" : "failed";
            return object;
        };
        json::Json datum = {{"kind", adjustment.free ? "free" : "fixed"}};
        if (adjustment.free) {
            datum["text"] = coordinates::Describe(*adjustment.free);
            datum["points"] = adjustment.free->points;
            datum["every_point"] = adjustment.free->everyPoint;
            datum["defect"] = adjustment.free->defect;
            datum["height_points"] = adjustment.free->heightPoints;
            datum["height_defect"] = adjustment.free->heightDefect;
        }
        json::Json out = {{"method", "least squares"},
                          {"datum", std::move(datum)},
                          {"instrument", coordinates::Describe(adjustment.instrument)},
                          {"global_level", adjustment.snooping.globalLevel},
                          {"critical_w", adjustment.snooping.critical},
                          {"plan", statistics(adjustment.plan)}};
        out["heights"] = adjustment.heights ? statistics(*adjustment.heights) : json::Json();
        out["blunder"] = adjustment.blunder;
        json::Json worst;
        if (adjustment.worst) {
            const coordinates::Residual& r = adjustment.residuals[*adjustment.worst];
            worst = {{"line", r.line ? json::Json(*r.line) : json::Json()},
                     {"station", r.station},
                     {"target", r.target},
                     {"kind", coordinates::NameOf(r.kind)},
                     {"w", *r.w},
                     {"observation", adjustment.worstLabel}};
        }
        out["worst"] = worst;
        json::Json points = json::Json::array();
        for (const coordinates::AdjustedPoint& p : adjustment.points) {
            json::Json point = {{"name", p.name}, {"n", p.n}, {"e", p.e}};
            point["z"] = p.h ? json::Json(*p.h) : json::Json();
            point["sigma_n"] = p.plan ? json::Json(p.sigmaN) : json::Json();
            point["sigma_e"] = p.plan ? json::Json(p.sigmaE) : json::Json();
            point["sigma_z"] = p.sigmaH ? json::Json(*p.sigmaH) : json::Json();
            point["ellipse"] =
                p.plan ? json::Json{{"major", p.major}, {"minor", p.minor}, {"bearing", p.bearing}}
                       : json::Json();
            points.push_back(std::move(point));
        }
        out["points"] = std::move(points);
        json::Json residuals = json::Json::array();
        for (const coordinates::Residual& r : adjustment.residuals) {
            const bool angle = r.kind == coordinates::ObservationKind::Direction;
            json::Json residual = {{"line", r.line ? json::Json(*r.line) : json::Json()},
                                   {"station", r.station},
                                   {"target", r.target},
                                   {"kind", coordinates::NameOf(r.kind)},
                                   {"unit", angle ? "arc second" : "metre"},
                                   {"residual", r.residual},
                                   {"sigma", r.sigma},
                                   {"redundancy", r.redundancy}};
            residual["w"] = r.w ? json::Json(*r.w) : json::Json();
            residuals.push_back(std::move(residual));
        }
        out["residuals"] = std::move(residuals);
        json::PutIndented(m_file->Key("adjustment"), out, 6);
    }

    json::COut m_out;
    json::CObject m_document;
    std::optional<json::CArray> m_files;
    std::optional<json::CObject> m_file;
    std::optional<json::CArray> m_points;
    std::vector<SurveyStation> m_stations;
    CObservationStore m_observations;
    std::vector<std::string> m_stationNames;  // of this file, by index: an observation names its station
    std::vector<FileError> m_errors;
    std::vector<FileWarning> m_warnings;
};

}  // namespace

FormatRow JsonFormat() {
    return {"json", "every file with its points, stations, observations and errors", kWholeSurvey,
            SinkKind::Stream, [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CJsonWriter>(*setup.sink.stream, setup.options.crs);
            }};
}

}  // namespace tsimport

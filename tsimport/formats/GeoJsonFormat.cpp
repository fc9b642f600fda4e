// GeoJSON: the points and stations that have coordinates, as plain local coordinates (E as x,
// N as y, height as z), each written as it arrives.
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "tsimport/formats/Format.h"
#include "tsimport/formats/JsonText.h"
#include "tsimport/survey/Layers.h"

namespace tsimport {

namespace {

class CGeoJsonWriter final : public ISurveyWriter {
  public:
    // `crs` names the coordinate system of the coordinates, when known.
    CGeoJsonWriter(std::ostream& out, const std::optional<std::string>& crs)
        : m_out(out), m_document(out, 0) {
        json::PutString(m_document.Key("type"), "FeatureCollection");
        // The crs member of GeoJSON's first edition, which RFC 7946 dropped; GDAL and QGIS still read it.
        if (crs) {
            json::PutIndented(m_document.Key("crs"), {{"type", "name"}, {"properties", {{"name", *crs}}}}, 2);
        }
        m_features.emplace(m_document.Key("features"), 2);
    }

    void BeginFile(const FileInfo& file) override { m_file = file.name; }

    void Point(const SurveyPoint& point) override { Feature(point, {.file = m_file, .point = &point}); }

    void Station(const SurveyStation& station) override {
        Feature(station, {.file = m_file, .station = &station});
    }

    void Finish() override {
        m_features->Close();
        m_document.Close();
        m_out << '\n';
    }

  private:
    // Written as it goes, member by member, without a document built first: a survey's computed
    // positions are as many features as it has observations.
    template <class Item>
    void Feature(const Item& item, const Record& record) {
        if (!item.n || !item.e) return;
        json::CObject feature(m_features->Next(), 4);
        feature.Text("type", "Feature");
        json::CObject geometry(feature.Key("geometry"), 6);
        geometry.Text("type", "Point");
        json::CArray at(geometry.Key("coordinates"), 8);
        for (const std::optional<double>& value : {item.e, item.n, item.z}) {
            if (value) json::PutNumber(at.Next(), *value);
        }
        at.Close();
        geometry.Close();
        // Points and stations share the features, told apart by kind; the position is the geometry.
        json::CObject properties(feature.Key("properties"), 6);
        json::PutFields(properties, PlaceFields(), record, FieldRole::Position);
        properties.Close();
        feature.Close();
    }

    std::ostream& m_out;
    json::CObject m_document;
    std::optional<json::CArray> m_features;
    std::string m_file;
};

}  // namespace

FormatRow GeoJsonFormat() {
    return {"geojson", "the points and stations that have coordinates, as plain local coordinates",
            Need::Points | Need::Stations, SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                std::optional<std::string> crs;
                if (setup.options.crs) crs = setup.options.crs->urn;
                return std::make_unique<CGeoJsonWriter>(*setup.sink.stream, crs);
            }};
}

}  // namespace tsimport

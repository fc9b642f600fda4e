// GeoJSON: the points and stations that have coordinates, as plain local coordinates (E as x,
// N as y, height as z), each written as it arrives.
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "tsimport/formats/Format.h"
#include "tsimport/formats/JsonText.h"
#include "tsimport/survey/FieldNames.h"

namespace tsimport {

namespace {

using json::Json;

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

    void Point(const SurveyPoint& point) override { Feature(point, "point", Json::object()); }

    void Station(const SurveyStation& station) override {
        Json properties = Json::object();
        if (station.instrumentHeight) properties[field::kInstrumentHeight] = *station.instrumentHeight;
        if (station.pressure) properties[field::kPressure] = *station.pressure;
        if (station.temperature) properties[field::kTemperature] = *station.temperature;
        Feature(station, "station", std::move(properties));
    }

    void Finish() override {
        m_features->Close();
        m_document.Close();
        m_out << '\n';
    }

  private:
    template <class Item>
    void Feature(const Item& item, const char* kind, Json properties) {
        if (!item.n || !item.e) return;
        Json coordinates = {*item.e, *item.n};
        if (item.z) coordinates.push_back(*item.z);
        Json head = {{field::kFile, m_file}, {field::kKind, kind}, {field::kName, item.name}};
        if (item.code) head[field::kCode] = *item.code;
        head[field::kSource] = coordinates::NameOf(item.source);
        head.update(properties);
        const Json feature = {{"type", "Feature"},
                              {"geometry", {{"type", "Point"}, {"coordinates", std::move(coordinates)}}},
                              {"properties", std::move(head)}};
        json::PutIndented(m_features->Next(), feature, 4);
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

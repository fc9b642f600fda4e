// GeoJSON: the points and stations that have coordinates, each written as it arrives: with --crs
// as RFC 7946 has it, longitude and latitude on WGS 84 with the height in metres; else, or with
// --coordinates plain, the survey's own (E as x, N as y, height as z).
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "tsimport/formats/Format.h"
#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/JsonText.h"
#include "tsimport/survey/Layers.h"

namespace tsimport {

namespace {

class CGeoJsonWriter final : public ISurveyWriter {
  public:
    // `crs` names the coordinate system of the coordinates, when known and not WGS 84.
    CGeoJsonWriter(std::ostream& out, const std::optional<std::string>& crs)
        : m_out(out), m_document(m_out, 0) {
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
        m_out.Add('\n');
        m_out.Flush();
    }

  private:
    // Written as it goes, without a document built first: a survey's computed positions are as
    // many features as it has observations. What every feature has in common, up to its
    // coordinates and between them and its properties, is written as runs of text made once, as
    // the blocks would write them at these depths (the features' array two spaces in).
    template <class Item>
    void Feature(const Item& item, const Record& record) {
        if (!item.n || !item.e) return;
        static constexpr std::string_view kOpening =
            "{\n"
            "      \"type\": \"Feature\",\n"
            "      \"geometry\": {\n"
            "        \"type\": \"Point\",\n"
            "        \"coordinates\": [\n"
            "          ";
        static constexpr std::string_view kNextCoordinate = ",\n          ";
        static constexpr std::string_view kToProperties =
            "\n"
            "        ]\n"
            "      },\n"
            "      \"properties\": ";
        static constexpr std::string_view kClosing = "\n    }";
        m_features->Next();
        m_out.Add(kOpening);
        json::PutNumber(m_out, *item.e);
        m_out.Add(kNextCoordinate);
        json::PutNumber(m_out, *item.n);
        if (item.z) {
            m_out.Add(kNextCoordinate);
            json::PutNumber(m_out, *item.z);
        }
        m_out.Add(kToProperties);
        // Points and stations share the features, told apart by kind; the position is the geometry.
        json::CObject properties(m_out, 6);
        json::PutFields(properties, PlaceFields(), record, FieldRole::Position);
        properties.Close();
        m_out.Add(kClosing);
    }

    json::COut m_out;
    json::CObject m_document;
    std::optional<json::CArray> m_features;
    std::string m_file;
};

std::vector<std::string> CoordinateChoices() { return {"wgs84", "plain"}; }

const FormatOption kCoordinatesOption{
    "coordinates",
    "GeoJSON's coordinates: wgs84, longitude and latitude on WGS 84 as RFC 7946 has it (the default; "
    "needs --crs), or plain, the survey's own, with --crs named in a crs member",
    "geojson", CoordinateChoices};
const FormatOption* const kGeoJsonOptions[] = {&kCoordinatesOption};

std::unique_ptr<ISurveyWriter> CreateGeoJson(const WriterSetup& setup) {
    const auto& crs = setup.options.crs;
    const std::string* chosen = setup.options.Value(kCoordinatesOption.name);
    const bool plain = chosen != nullptr && *chosen == "plain";
    if (!crs) {
        if (!plain && setup.warn) {
            setup.warn(
                "GeoJSON without --crs holds the survey's plain coordinates, and readers take GeoJSON's "
                "for longitude and latitude (RFC 7946): give --crs to have them placed, or --coordinates "
                "plain to say that plain coordinates are meant");
        }
        return std::make_unique<CGeoJsonWriter>(*setup.sink.stream, std::nullopt);
    }
    if (plain) return std::make_unique<CGeoJsonWriter>(*setup.sink.stream, crs->urn);
#if TS_WITH_GDAL
    const GdalService& gdal = Gdal("--format geojson with --crs");
    // Heights too: into WGS 84's metres, and above its ellipsoid as RFC 7946 has them where the
    // system says what its heights are of; else they stay as the survey gave them.
    return gdal.transformingWriter(std::make_unique<CGeoJsonWriter>(*setup.sink.stream, std::nullopt), *crs,
                                   gdal.parseCoordinateSystem(crs->vertical ? "EPSG:4979" : "EPSG:4326"),
                                   setup.warn);
#else
    return std::make_unique<CGeoJsonWriter>(*setup.sink.stream, crs->urn);
#endif
}

}  // namespace

FormatRow GeoJsonFormat() {
    return {"geojson",
            "the points and stations that have coordinates: in WGS 84 with --crs, else as plain local "
            "coordinates",
            Need::Points | Need::Stations,
            SinkKind::Stream,
            CreateGeoJson,
            kGeoJsonOptions};
}

}  // namespace tsimport

#include <cpl_conv.h>

#include <memory>
#include <string>

#include "tsimport/formats/gdal/Gdal.h"
#include "tsimport/survey/Numbers.h"

namespace tsimport {

namespace {

// Drawing layers as a CAD user finds them.
constexpr const char* kPointsLayer = "POINTS";
constexpr const char* kStationsLayer = "STATIONS";
constexpr const char* kObservationsLayer = "OBSERVATIONS";
// Text height in drawing units (metres): readable at the scales of a site plan.
constexpr double kTextHeight = 0.5;

// The text of a LABEL style, quoted as the style syntax wants it.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// A DXF drawing: GDAL writes all of it through one layer, each feature naming its drawing layer;
// a point feature with a LABEL style becomes a TEXT entity, without one a POINT entity.
class CDxfWriter final : public ISurveyWriter {
  public:
    explicit CDxfWriter(const std::filesystem::path& path)
        : m_dataset(gdal::CreateDataset("DXF", path)),
          m_layer(m_dataset->CreateLayer("entities", nullptr, wkbUnknown, nullptr)) {
        if (m_layer == nullptr) throw CError(ExitStatus::Usage, gdal::LastError("cannot create the drawing"));
    }

    void BeginFile(const FileInfo& /*file*/) override { m_lines.BeginFile(); }
    void Point(const SurveyPoint& point) override {
        m_lines.Point(point);
        Mark(kPointsLayer, point);
    }
    void Station(const SurveyStation& station) override {
        m_lines.Station(station);
        Mark(kStationsLayer, station);
    }
    void Observation(const SurveyObservation& observation) override {
        const auto ends = m_lines.Observation(observation);
        if (ends.from && ends.to) Line(*ends.from, *ends.to);
        if (ends.waits) m_lines.Wait(0, observation.target);
    }
    void EndFile(const FileInfo& /*file*/) override {
        m_lines.EndFile(
            [this](GIntBig, const gdal::Position& from, const gdal::Position& to) { Line(from, to); });
    }
    void Finish() override {
        // GDAL assembles the drawing at the close by reading its temporary file back a line at a time,
        // with a seek after each; through GDAL's read cache those cost no system call.
        const CPLConfigOptionSetter cache("VSI_CACHE", "TRUE", true);
        gdal::Close(m_dataset);
    }

  private:
    // A POINT entity with its height as z, its name as TEXT at the point, and its code below it.
    template <class Item>
    void Mark(const char* layer, const Item& item) {
        const auto at = gdal::PositionOf(item);
        if (!at) return;
        Add(layer, gdal::PointGeometry(*at), nullptr);
        Add(layer, gdal::PointGeometry(*at), &item.name);
        if (item.code) {
            gdal::Position below = *at;
            below.y -= 1.5 * kTextHeight;
            Add(layer, gdal::PointGeometry(below), &*item.code);
        }
    }

    void Line(const gdal::Position& from, const gdal::Position& to) {
        Add(kObservationsLayer, gdal::LineGeometry(from, to), nullptr);
    }

    void Add(const char* layer, std::unique_ptr<OGRGeometry> geometry, const std::string* text) {
        const OGRFeatureUniquePtr feature(OGRFeature::CreateFeature(m_layer->GetLayerDefn()));
        feature->SetField("Layer", layer);
        if (text != nullptr) {
            const std::string style =
                "LABEL(f:\"Arial\",t:" + Quoted(*text) + ",s:" + FormatShortest(kTextHeight) + "g)";
            feature->SetStyleString(style.c_str());
        }
        feature->SetGeometryDirectly(geometry.release());
        CPLErrorReset();
        if (m_layer->CreateFeature(feature.get()) != OGRERR_NONE) {
            throw CError(ExitStatus::Usage, gdal::LastError("cannot add an entity to the drawing"));
        }
    }

    gdal::CQuietErrors m_quiet;  // first in, last out: outlives the dataset
    GDALDatasetUniquePtr m_dataset;
    OGRLayer* m_layer;                // owned by the dataset
    gdal::CObservationLines m_lines;  // where each observation's line goes
};

}  // namespace

FormatRow DxfFormat() {
    return {"dxf",
            "DXF drawing (-o FILE): points and stations with their names on layers POINTS and STATIONS, "
            "observation lines on OBSERVATIONS",
            Need::Points | Need::Stations | Need::Observations, SinkKind::Path,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CDxfWriter>(setup.sink.path);
            }};
}

}  // namespace tsimport

// --format dxf: the survey as a drawing for CAD, through GDAL's DXF driver, in metres: points,
// stations, sight lines and computed positions on layers of their own, names and codes as text.
#include <cpl_conv.h>
#include <cpl_vsi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/Gdal.h"
#include "tsimport/survey/Numbers.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

namespace tsimport {

namespace {

// Drawing layers as a CAD user finds them.
constexpr const char* kPointsLayer = "POINTS";
constexpr const char* kStationsLayer = "STATIONS";
constexpr const char* kObservationsLayer = "OBSERVATIONS";
// Positions computed from the observations, apart from those the file gave.
constexpr const char* kComputedLayer = "COMPUTED";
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

// Sets a header variable of a DXF header template, given as its group code and value lines
// ("  9", "$NAME", " 70", "VALUE"). Returns false when the template has no such variable.
bool SetHeaderVariable(std::string& header, const std::string& name, const std::string& value) {
    const std::string key = "\n" + name + "\n";
    const std::size_t at = header.find(key);
    if (at == std::string::npos) return false;
    const std::size_t codeEnd = header.find('\n', at + key.size());  // the group code line
    if (codeEnd == std::string::npos) return false;
    const std::size_t valueEnd = std::min(header.find('\n', codeEnd + 1), header.size());
    header.replace(codeEnd + 1, valueEnd - codeEnd - 1, value);
    return true;
}

// GDAL's own header template with the drawing's units set to metres: GDAL's says inches, and a CAD
// program would scale the survey by 39.37 on insertion. It lives in GDAL's memory files for as
// long as the drawing, which reads it when it is created and again when it is closed.
class CMetricHeader {
  public:
    CMetricHeader() {
        static std::atomic<unsigned> count{0};
        m_path = "/vsimem/tsimport-header-" + std::to_string(++count) + ".dxf";
        const char* found = CPLFindFile("gdal", "header.dxf");
        if (found == nullptr) throw CWriteFailure("GDAL's DXF header template header.dxf is missing");
        std::string header = ReadAll(found);
        // Insertion units 6 are metres; measurement 1 is metric.
        if (!SetHeaderVariable(header, "$INSUNITS", "     6") ||
            !SetHeaderVariable(header, "$MEASUREMENT", "     1")) {
            throw CWriteFailure("GDAL's DXF header template has no drawing units to set");
        }
        VSILFILE* file = VSIFOpenL(m_path.c_str(), "wb");
        const bool written =
            file != nullptr && VSIFWriteL(header.data(), 1, header.size(), file) == header.size();
        if (file != nullptr) VSIFCloseL(file);
        if (!written) throw CWriteFailure("cannot prepare the DXF header");
    }
    ~CMetricHeader() { VSIUnlink(m_path.c_str()); }
    CMetricHeader(const CMetricHeader&) = delete;
    CMetricHeader& operator=(const CMetricHeader&) = delete;

    std::string Option() const { return "HEADER=" + m_path; }

  private:
    static std::string ReadAll(const char* path) {
        VSILFILE* file = VSIFOpenL(path, "rb");
        if (file == nullptr) throw CWriteFailure(std::string("cannot read ") + path);
        std::string text;
        char buffer[4096];
        std::size_t count = 0;
        while ((count = VSIFReadL(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
        VSIFCloseL(file);
        return text;
    }

    std::string m_path;
};

// A DXF drawing: GDAL writes all of it through one layer, each feature naming its drawing layer;
// a point feature with a LABEL style becomes a TEXT entity, without one a POINT entity.
class CDxfWriter final : public ISurveyWriter {
  public:
    // GDAL's DXF driver does not check its own writes, and on a full disk it reads back a cut
    // temporary file at the close and may crash; so the drawing is made in GDAL's memory files and
    // copied to `path` with every write checked.
    explicit CDxfWriter(const std::filesystem::path& path)
        : m_path(path),
          m_memory(MemoryPath(path)),
          m_dataset(gdal::CreateDataset("DXF", m_memory, {m_header.Option()})),
          m_layer(m_dataset->CreateLayer("entities", nullptr, wkbUnknown, nullptr)) {
        if (m_layer == nullptr) throw CWriteFailure(gdal::LastError("cannot create the drawing"));
    }
    ~CDxfWriter() override {
        m_dataset.reset();
        VSIUnlink(m_memory.c_str());
    }
    CDxfWriter(const CDxfWriter&) = delete;
    CDxfWriter& operator=(const CDxfWriter&) = delete;

    void BeginFile(const FileInfo& /*file*/) override { m_lines.BeginFile(); }
    void Point(const SurveyPoint& point) override {
        m_lines.Point(point);
        Mark(point.source == Source::File ? kPointsLayer : kComputedLayer, point);
    }
    void Station(const SurveyStation& station) override {
        m_lines.Station(station);
        Mark(station.source == Source::File ? kStationsLayer : kComputedLayer, station);
    }
    void Observation(const SurveyObservation& observation) override {
        const auto ends = m_lines.Observation(observation);
        if (ends.from && ends.to) Line(*ends.from, *ends.to);
        if (ends.waits) m_lines.Wait(0, observation.target);
    }
    void EndFile(const FileInfo& /*file*/) override {
        m_lines.EndFile([this](GIntBig, const Position& from, const Position& to) { Line(from, to); });
    }
    void Finish() override {
        gdal::Close(m_dataset);
        CopyToPath();
    }

  private:
    static std::string MemoryPath(const std::filesystem::path& path) {
        static std::atomic<unsigned> count{0};
        return "/vsimem/tsimport-drawing-" + std::to_string(++count) + "/" + path.filename().string();
    }

    void CopyToPath() const {
        vsi_l_offset size = 0;
        const GByte* bytes = VSIGetMemFileBuffer(m_memory.c_str(), &size, FALSE);
        if (bytes == nullptr) throw CWriteFailure("the drawing was not made");
        const int error = sys::WriteFile(
            m_path, "wb", [&](std::FILE* file) { return std::fwrite(bytes, 1, size, file) == size; });
        if (error != 0) throw CWriteFailure(sys::ErrorText(error));
    }

    // A POINT entity with its height as z, its name as TEXT at the point, and its code below it.
    template <class Item>
    void Mark(const char* layer, const Item& item) {
        const auto at = PositionOf(item);
        if (!at) return;
        Add(layer, gdal::PointGeometry(*at), nullptr);
        Add(layer, gdal::PointGeometry(*at), &item.name);
        if (item.code) {
            Position below = *at;
            below.n -= 1.5 * kTextHeight;
            Add(layer, gdal::PointGeometry(below), &*item.code);
        }
    }

    void Line(const Position& from, const Position& to) {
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
            throw CWriteFailure(gdal::LastError("cannot add an entity to the drawing"));
        }
    }

    CPLErrorHandlerPusher m_quiet{CPLQuietErrorHandler};  // first in, last out: outlives the dataset
    CMetricHeader m_header;                               // outlives the dataset too
    std::filesystem::path m_path;
    std::string m_memory;  // the drawing in GDAL's memory files
    GDALDatasetUniquePtr m_dataset;
    OGRLayer* m_layer;                // owned by the dataset
    gdal::CObservationLines m_lines;  // where each observation's line goes
};

}  // namespace

FormatRow DxfFormat() {
    return GdalFormatRow("dxf", [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
        return std::make_unique<CDxfWriter>(setup.sink.path);
    });
}

}  // namespace tsimport

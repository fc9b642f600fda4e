// --format dxf: the survey as a drawing for CAD through dxflib, in the output system's unit:
// points, stations, computed and adjusted positions, sight lines and the traverse on layers of their
// own with colours, each name once; what has no height on a _2D layer of its kind.
#include <dl_dxf.h>
#include <dl_writer_ascii.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/Gdal.h"
#include "tsimport/survey/Numbers.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"
#include "tsimport/sys/TemporaryFile.h"

namespace tsimport {

namespace {

// The drawing's layers by kind, each with its AutoCAD colour index, so that a CAD user tells them
// apart at a glance and can switch each off.
struct Kind {
    const char* layer;
    int colour;
};
constexpr Kind kPoints{"POINTS", 5};              // blue: positions the file gave
constexpr Kind kStations{"STATIONS", 1};          // red: set-ups at positions the file gave
constexpr Kind kComputed{"COMPUTED", 3};          // green: placed from the observations
constexpr Kind kAdjusted{"ADJUSTED", 6};          // magenta: computed, then moved by the adjustment
constexpr Kind kObservations{"OBSERVATIONS", 8};  // grey: sight lines
constexpr Kind kTraverses{"TRAVERSES", 30};       // orange: a plan line through a traverse's stations
constexpr Kind kKinds[] = {kPoints, kStations, kComputed, kAdjusted, kObservations, kTraverses};
// DXF has no empty height: what has none is drawn at z = 0 on a layer of its own, named so.
constexpr const char* kNoHeight = "_2D";
// Colours of the layers by point code, in the order the codes come.
constexpr int kCodeColours[] = {1, 3, 5, 6, 30, 140, 200, 40, 94, 170, 230, 12};
// Point display: a circle with a cross ($PDMODE 34), the size of the names.
constexpr int kPointMode = 34;
// Names are 2.5 mm high on paper at the drawing's scale.
constexpr double kPaperTextMetres = 0.0025;
constexpr double kDefaultScale = 500;

// AutoCAD's insertion unit for a unit of `metres` metres; 0, unitless, for one it has no code for.
int InsertionUnit(double metres) {
    constexpr std::pair<double, int> kUnits[] = {{1.0, 6},  {0.3048, 2}, {1200.0 / 3937.0, 21}, {0.001, 4},
                                                 {0.01, 5}, {1000.0, 7}, {0.0254, 1},           {0.9144, 10}};
    for (const auto& [size, code] : kUnits) {
        if (std::abs(metres - size) <= 1e-9 * size) return code;
    }
    return 0;
}

// One Unicode code point of UTF-8 at `at`, which moves past it; U+FFFD for bytes that are no UTF-8.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const int length = lead < 0x80         ? 1
                       : (lead >> 5) == 6  ? 2
                       : (lead >> 4) == 14 ? 3
                       : (lead >> 3) == 30 ? 4
                                           : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return U'\uFFFD';
    }
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return U'\uFFFD';
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    return code;
}

// `text` as a DXF of code page 1252 holds it: every other character, and every control character,
// as \U+XXXX in upper case (as CAD programs write it), beyond the 16-bit range as its two UTF-16
// halves. A table name (a layer's) gets '_' for the characters it may not hold.
std::string DxfText(std::string_view text, bool tableName = false) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t code = NextCodePoint(text, at);
        if (code >= 0x20 && code < 0x7F) {
            const char c = static_cast<char>(code);
            if (tableName && std::string_view("<>/\\\":;?*|=`,").find(c) != std::string_view::npos) {
                out += '_';
            } else if (c == '%' && !tableName) {
                out += "%%%";  // "%%" starts a special character (%%c is a diameter sign)
            } else {
                out += c;
            }
            continue;
        }
        const auto escape = [&out](unsigned unit) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", unit);
            out += "\\U+";
            out += hex;
        };
        if (code > 0xFFFF) {
            escape(0xD800 + ((code - 0x10000) >> 10));
            escape(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            escape(static_cast<unsigned>(code));
        }
    }
    return out;
}

// dxflib's writer with its groups kept in a buffer of ours, written out with every write checked:
// its own file stream says nothing of a full disk, so it is opened on /dev/null and never written.
// Handles go on from `firstHandle`.
class CDxfStream final : public DL_WriterA {
  public:
    explicit CDxfStream(unsigned long firstHandle = 0x30) : DL_WriterA("/dev/null", DL_Codes::AC1015) {
        m_handle = firstHandle;
    }

    void dxfReal(int gc, double value) const override {
        Code(gc);
        AppendShortest(m_text, value == 0 ? 0.0 : value);  // no "-0"
        m_text += '\n';
    }
    void dxfInt(int gc, int value) const override { Put(gc, std::to_string(value)); }
    void dxfHex(int gc, int value) const override {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(value));
        Put(gc, hex);
    }
    void dxfString(int gc, const char* value) const override { Put(gc, value); }
    void dxfString(int gc, const std::string& value) const override { Put(gc, value); }

    std::string& Text() const { return m_text; }
    // Writes what is buffered to `file` once it holds `atLeast` bytes; throws CWriteFailure.
    void Flush(std::FILE* file, std::size_t atLeast = 0) const {
        if (m_text.size() < atLeast) return;
        errno = 0;
        if (std::fwrite(m_text.data(), 1, m_text.size(), file) != m_text.size()) Fail();
        m_text.clear();
    }
    [[noreturn]] static void Fail() { throw CWriteFailure(sys::ErrorText(errno)); }

  private:
    void Code(int gc) const {
        if (gc < 10)
            m_text += "  ";
        else if (gc < 100)
            m_text += ' ';
        m_text += std::to_string(gc);
        m_text += '\n';
    }
    void Put(int gc, std::string_view value) const {
        Code(gc);
        m_text += value;
        m_text += '\n';
    }

    mutable std::string m_text;
};

// The smallest box around what is drawn.
struct Extents {
    double min[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), 0};
    double max[3] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(), 0};
    bool any = false;
    bool anyHeight = false;

    void Add(const Position& at) {
        const double xyz[3] = {at.e, at.n, at.z.value_or(0)};
        for (int i = 0; i < 2; ++i) {
            min[i] = std::min(min[i], xyz[i]);
            max[i] = std::max(max[i], xyz[i]);
        }
        if (at.z) {
            min[2] = anyHeight ? std::min(min[2], xyz[2]) : xyz[2];
            max[2] = anyHeight ? std::max(max[2], xyz[2]) : xyz[2];
            anyHeight = true;
        }
        any = true;
    }
};

// A DXF drawing made with dxflib. Its entities go to a temporary file as they come; the header,
// which names the extents, and the layer table, which names the code layers, are known only at
// the end, when the drawing is put together from them.
class CDxfWriter final : public ISurveyWriter {
  public:
    CDxfWriter(const std::filesystem::path& path, const WriterOptions& options)
        : m_path(path), m_body(sys::CTemporary::File(path)) {
        // Positions come in the output system's linear unit; one in degrees cannot be drawn to scale.
        if (options.crs) {
            if (options.crs->geographic) {
                throw CError(ExitStatus::Usage,
                             "dxf is drawn on a plane in linear units, and '" + options.crs->definition +
                                 "' is in degrees: give --to-crs a projected coordinate system");
            }
            m_unitMetres = options.crs->metresPerUnit;
            m_crsUnit = InsertionUnit(m_unitMetres);
        }
        if (const std::string* layers = options.Value("dxf-layers")) m_byCode = *layers == "code";
        double scale = kDefaultScale;
        if (const std::string* given = options.Value("dxf-scale")) {
            const auto [end, error] = std::from_chars(given->data(), given->data() + given->size(), scale);
            if (error != std::errc{} || end != given->data() + given->size() || !(scale > 0) ||
                !std::isfinite(scale)) {
                throw CError(ExitStatus::Usage,
                             "--dxf-scale takes the drawing's scale as a positive number, "
                             "500 for 1:500; not '" +
                                 *given + "'");
            }
        }
        m_textHeight = kPaperTextMetres * scale / m_unitMetres;
    }

    void BeginFile(const FileInfo& /*file*/) override { m_lines.BeginFile(); }
    void Point(const SurveyPoint& point) override {
        const bool placed = Placed(point.name, PositionOf(point));
        m_lines.Point(point);
        Mark(point.source == Source::File ? kPoints : KindOf(point.source), point, placed);
    }
    void Station(const SurveyStation& station) override {
        const bool placed = Placed(station.name, PositionOf(station));
        m_lines.Station(station);
        Mark(station.source == Source::File ? kStations : KindOf(station.source), station, placed);
    }
    void Observation(const SurveyObservation& observation) override {
        const auto ends = m_lines.Observation(observation);
        if (ends.from && ends.to) Line(*ends.from, *ends.to);
        if (ends.waits) m_lines.Wait(m_waits++, observation.target);
    }
    void EndFile(const FileInfo& file) override {
        m_lines.EndFile([this](GIntBig, const Position& from, const Position& to) { Line(from, to); });
        if (file.computation) {
            for (const coordinates::Traverse& traverse : file.computation->outcome.traverses)
                Polyline(traverse);
        }
    }
    void Finish() override {
        m_out.Flush(m_body.Stream());
        if (!m_body.Close()) CDxfStream::Fail();

        // Tables, blocks and objects take their handles after the entities'.
        // The tables take their handles after the entities'. No objects: dxflib's have no owners, and
        // CAD programs make the few a drawing needs.
        CDxfStream tables(m_out.getNextHandle());
        WriteTables(tables);

        CDxfStream head;
        WriteHeader(head, tables.getNextHandle());
        head.Text() += tables.Text();
        head.sectionEntities();
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(sys::OpenFile(m_path, "wb"), std::fclose);
        if (!file) CDxfStream::Fail();
        head.Flush(file.get());
        CopyBody(file.get());
        head.sectionEnd();
        head.dxfEOF();
        head.Flush(file.get());
        errno = 0;
        if (std::fflush(file.get()) != 0) CDxfStream::Fail();
    }

  private:
    static Kind KindOf(Source source) { return source == Source::Adjusted ? kAdjusted : kComputed; }

    // `name` already has a place at `at` (a station at a point of the same name): its name is not
    // written again.
    bool Placed(const std::string& name, const std::optional<Position>& at) const {
        const auto known = m_lines.StationOrPoint(name);
        return at && known && known->e == at->e && known->n == at->n && known->z == at->z;
    }

    // The layer of `kind`, or of the code where layers go by code, for something at `at`.
    std::string LayerOf(const Kind& kind, const std::optional<std::string>& code, const Position& at) {
        std::string layer = kind.layer;
        if (m_byCode && code && !code->empty()) {
            layer = "CODE_" + DxfText(*code, true);
            m_codeColours.try_emplace(layer, kCodeColours[m_codeColours.size() % std::size(kCodeColours)]);
        }
        if (!at.z) layer += kNoHeight;
        return layer;
    }

    // A POINT entity with the height as z, its name beside it and its code below the name.
    template <class Item>
    void Mark(const Kind& kind, const Item& item, bool labelled) {
        const auto at = PositionOf(item);
        if (!at) return;
        m_extents.Add(*at);
        const std::string layer = LayerOf(kind, item.code, *at);
        const DL_Attributes attributes(layer, 256, -1, "BYLAYER", 1.0);
        const double z = at->z.value_or(0);
        m_dxf.writePoint(m_out, DL_PointData(at->e, at->n, z), attributes);
        if (!labelled) {
            Text(attributes, at->e + 0.6 * m_textHeight, at->n + 0.3 * m_textHeight, z, item.name);
            if (item.code)
                Text(attributes, at->e + 0.6 * m_textHeight, at->n - 1.3 * m_textHeight, z, *item.code);
        }
        m_out.Flush(m_body.Stream(), kBuffer);
    }

    void Text(const DL_Attributes& attributes, double x, double y, double z, const std::string& text) {
        m_dxf.writeText(
            m_out, DL_TextData(x, y, z, x, y, z, m_textHeight, 1.0, 0, 0, 0, DxfText(text), "Standard", 0.0),
            attributes);
    }

    void Line(const Position& from, const Position& to) {
        const bool heights = from.z && to.z;
        const DL_Attributes attributes(std::string(kObservations.layer) + (heights ? "" : kNoHeight), 256, -1,
                                       "BYLAYER", 1.0);
        m_dxf.writeLine(m_out,
                        DL_LineData(from.e, from.n, heights ? *from.z : 0, to.e, to.n, heights ? *to.z : 0),
                        attributes);
        m_out.Flush(m_body.Stream(), kBuffer);
    }

    // A 2-D polyline through the stations of a traverse, where all of them are placed.
    void Polyline(const coordinates::Traverse& traverse) {
        std::vector<Position> through;
        for (const std::string& station : traverse.stations) {
            if (const auto at = m_lines.StationOrPoint(station)) through.push_back(*at);
        }
        if (through.size() != traverse.stations.size() || through.size() < 2) return;
        const DL_Attributes attributes(kTraverses.layer, 256, -1, "BYLAYER", 1.0);
        m_dxf.writePolyline(m_out, DL_PolylineData(static_cast<int>(through.size()), 0, 0, 0), attributes);
        for (const Position& at : through) m_dxf.writeVertex(m_out, DL_VertexData(at.e, at.n, 0, 0));
        m_dxf.writePolylineEnd(m_out);
        m_out.Flush(m_body.Stream(), kBuffer);
    }

    void WriteHeader(CDxfStream& out, unsigned long handleSeed) const {
        out.dxfString(999, "tsimport");
        out.sectionHeader();
        const auto variable = [&out](const char* name) { out.dxfString(9, name); };
        variable("$ACADVER");
        out.dxfString(1, "AC1015");
        variable("$DWGCODEPAGE");
        out.dxfString(3, "ANSI_1252");
        variable("$HANDSEED");
        out.dxfHex(5, static_cast<int>(handleSeed));
        const int unit = InsertionUnitOfDrawing();
        variable("$INSUNITS");
        out.dxfInt(70, unit);
        variable("$MEASUREMENT");
        out.dxfInt(70, unit == 1 || unit == 2 || unit == 10 || unit == 21 ? 0 : 1);  // imperial or metric
        variable("$LUNITS");
        out.dxfInt(70, 2);  // decimal
        variable("$LUPREC");
        out.dxfInt(70, 3);
        // An empty drawing gets a box of one unit at the origin.
        Extents box = m_extents;
        if (!box.any) box.Add({0, 0, std::nullopt});
        const auto corner = [&out](const char* name, double x, double y, const double* z) {
            out.dxfString(9, name);
            out.dxfReal(10, x);
            out.dxfReal(20, y);
            if (z != nullptr) out.dxfReal(30, *z);
        };
        corner("$EXTMIN", box.min[0], box.min[1], &box.min[2]);
        corner("$EXTMAX", box.max[0], box.max[1], &box.max[2]);
        const double margin = std::max({box.max[0] - box.min[0], box.max[1] - box.min[1], 1.0}) * 0.05;
        corner("$LIMMIN", box.min[0] - margin, box.min[1] - margin, nullptr);
        corner("$LIMMAX", box.max[0] + margin, box.max[1] + margin, nullptr);
        variable("$TEXTSIZE");
        out.dxfReal(40, m_textHeight);
        variable("$PDMODE");
        out.dxfInt(70, kPointMode);
        variable("$PDSIZE");
        out.dxfReal(40, m_textHeight);
        out.sectionEnd();
    }

    // The coordinate system's unit; without one, metres, the unit a writer is handed.
    int InsertionUnitOfDrawing() const { return m_crsUnit.value_or(6); }

    // dxflib's active viewport with its view on the drawing's extents, so that it opens on the survey
    // rather than on a sheet at the origin.
    void WriteViewport(CDxfStream& out) const {
        Extents box = m_extents;
        if (!box.any) box.Add({0, 0, std::nullopt});
        const double width = std::max(box.max[0] - box.min[0], 1.0),
                     height = std::max(box.max[1] - box.min[1], 1.0);
        out.table("VPORT", 1, 8);
        out.dxfString(0, "VPORT");
        out.handle();
        out.dxfString(100, "AcDbSymbolTableRecord");
        out.dxfString(100, "AcDbViewportTableRecord");
        out.dxfString(2, "*Active");
        out.dxfInt(70, 0);
        constexpr std::pair<int, double> kCorners[] = {{10, 0}, {20, 0}, {11, 1}, {21, 1}};
        for (const auto& [code, value] : kCorners) out.dxfReal(code, value);
        out.dxfReal(12, (box.min[0] + box.max[0]) / 2);
        out.dxfReal(22, (box.min[1] + box.max[1]) / 2);
        constexpr std::pair<int, double> kView[] = {{13, 0}, {23, 0}, {14, 10}, {24, 10}, {15, 10}, {25, 10},
                                                    {16, 0}, {26, 0}, {36, 1},  {17, 0},  {27, 0},  {37, 0}};
        for (const auto& [code, value] : kView) out.dxfReal(code, value);
        out.dxfReal(40, height * 1.1);
        out.dxfReal(41, width / height);
        constexpr std::pair<int, int> kRest[] = {{42, 50}, {43, 0},   {44, 0}, {50, 0}, {51, 0},
                                                 {71, 0},  {72, 100}, {73, 1}, {74, 3}, {75, 1},
                                                 {76, 1},  {77, 0},   {78, 0}};
        for (const auto& [code, value] : kRest) out.dxfInt(code, value);
        out.tableEnd();
    }

    void WriteTables(CDxfStream& out) {
        out.sectionTables();
        WriteViewport(out);
        out.tableLinetypes(3);
        m_dxf.writeLinetype(out, DL_LinetypeData("BYBLOCK", "", 0, 0, 0.0));
        m_dxf.writeLinetype(out, DL_LinetypeData("BYLAYER", "", 0, 0, 0.0));
        m_dxf.writeLinetype(out, DL_LinetypeData("CONTINUOUS", "Solid line", 0, 0, 0.0));
        out.tableEnd();
        // Every kind twice, with and without heights, but the traverses, which are drawn flat.
        out.tableLayers(static_cast<int>(2 * std::size(kKinds) + 2 * m_codeColours.size()));
        const auto layer = [&](const std::string& name, int colour) {
            m_dxf.writeLayer(out, DL_LayerData(name, 0), DL_Attributes("", colour, -3, "CONTINUOUS", 1.0));
        };
        layer("0", 7);
        for (const Kind& kind : kKinds) {
            layer(kind.layer, kind.colour);
            if (&kind != &kKinds[std::size(kKinds) - 1])
                layer(std::string(kind.layer) + kNoHeight, kind.colour);
        }
        for (const auto& [name, colour] : m_codeColours) {
            layer(name, colour);
            layer(name + kNoHeight, colour);
        }
        out.tableEnd();
        out.tableStyle(1);
        m_dxf.writeStyle(out, DL_StyleData("Standard", 0, 0.0, 1.0, 0.0, 0, m_textHeight, "txt", ""));
        out.tableEnd();
        m_dxf.writeView(out);
        m_dxf.writeUcs(out);
        out.tableAppid(1);
        m_dxf.writeAppid(out, "ACAD");
        out.tableEnd();
        m_dxf.writeDimStyle(out, 1, 1, 1, 1, m_textHeight);
        // The two spaces alone, with the handles dxflib gives their blocks; the layouts that a CAD
        // program keeps in the objects it makes itself.
        out.table("BLOCK_RECORD", 2, 1);
        for (const auto& [handle, block] :
             {std::pair{0x1F, "*Model_Space"}, std::pair{0x1B, "*Paper_Space"}}) {
            out.dxfString(0, "BLOCK_RECORD");
            out.dxfHex(5, handle);
            out.dxfString(100, "AcDbSymbolTableRecord");
            out.dxfString(100, "AcDbBlockTableRecord");
            out.dxfString(2, block);
        }
        out.tableEnd();
        out.sectionEnd();
        out.sectionBlocks();
        for (const char* block : {"*Model_Space", "*Paper_Space"}) {
            m_dxf.writeBlock(out, DL_BlockData(block, 0, 0.0, 0.0, 0.0));
            m_dxf.writeEndBlock(out, block);
        }
        out.sectionEnd();
    }

    void CopyBody(std::FILE* to) const {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> from(sys::OpenFile(m_body.Path(), "rb"),
                                                                   std::fclose);
        if (!from) CDxfStream::Fail();
        std::array<char, 1 << 16> buffer;
        errno = 0;
        std::size_t count = 0;
        while ((count = std::fread(buffer.data(), 1, buffer.size(), from.get())) > 0) {
            if (std::fwrite(buffer.data(), 1, count, to) != count) CDxfStream::Fail();
        }
        if (std::ferror(from.get()) != 0) CDxfStream::Fail();
    }

    static constexpr std::size_t kBuffer = 1 << 16;

    std::filesystem::path m_path;
    sys::CTemporary m_body;  // the entities, until the drawing is put together
    DL_Dxf m_dxf;
    CDxfStream m_out;                 // the entities' writer
    gdal::CObservationLines m_lines;  // where each observation's line goes
    GIntBig m_waits = 0;              // the observations that waited for their targets, as their ids
    Extents m_extents;
    std::map<std::string, int> m_codeColours;  // by layer name
    bool m_byCode = false;
    double m_unitMetres = 1.0;     // the drawing unit, from the coordinate system
    std::optional<int> m_crsUnit;  // the insertion unit of the coordinate system
    double m_textHeight = 0;
};

}  // namespace

FormatRow DxfFormat() {
    return GdalFormatRow("dxf", [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
        return std::make_unique<CDxfWriter>(setup.sink.path, setup.options);
    });
}

}  // namespace tsimport

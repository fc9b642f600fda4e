/*
 * Renders a finished survey as text in five forms: an aligned table, JSON, CSV, GeoJSON and an SVG
 * plan. Each public writer walks the files in order and returns the whole output as one string,
 * leaving the survey unchanged. Values that were never set show up as blanks or missing keys, not
 * as zeros. Observations refer to stations by index within their own file, so the lists must keep
 * the order in which they were built. GeoJSON and SVG place only what has both n and e, and CSV
 * holds points and stations alone.
 */
#include "tsimport/Writers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tsimport/Numbers.h"

namespace tsimport {

namespace {

using Json = nlohmann::ordered_json;

// ---- table

std::size_t DisplayWidth(std::string_view text) {
    // Code points, not bytes: names and messages may be Cyrillic.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

struct Column {
    std::string heading;
    bool alignRight;
};

// Gathers all rows before writing, because a column's width is known only once its last cell is. A
// row must not have more cells than there are columns, since widths and alignment are looked up by
// cell index.
class CTable {
  public:
    explicit CTable(std::vector<Column> columns) : m_columns(std::move(columns)) {}
    void Add(std::vector<std::string> row) { m_rows.push_back(std::move(row)); }

    void Write(std::string& out, std::string_view indent) const {
        std::vector<std::size_t> widths;
        // Widths start from the headings, so a column is at least as wide as its heading: under
        // "Name" the cell "P1" gets two spaces of padding.
        for (const Column& column : m_columns) widths.push_back(DisplayWidth(column.heading));
        for (const auto& row : m_rows) {
            for (std::size_t i = 0; i < row.size(); ++i)
                widths[i] = std::max(widths[i], DisplayWidth(row[i]));
        }
        std::vector<std::string> headings;
        for (const Column& column : m_columns) headings.push_back(column.heading);
        WriteRow(out, indent, headings, widths);
        for (const auto& row : m_rows) WriteRow(out, indent, row, widths);
    }

  private:
    void WriteRow(std::string& out, std::string_view indent, const std::vector<std::string>& row,
                  const std::vector<std::size_t>& widths) const {
        std::string line(indent);
        for (std::size_t i = 0; i < row.size(); ++i) {
            // The subtraction cannot go below zero, as the width is the maximum over these same
            // cells. Padding by code points, not bytes, keeps Cyrillic columns aligned.
            const std::string padding(widths[i] - DisplayWidth(row[i]), ' ');
            if (i > 0) line += "  ";
            line += m_columns[i].alignRight ? padding + row[i] : row[i] + padding;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }

    std::vector<Column> m_columns;
    std::vector<std::vector<std::string>> m_rows;
};

// An unset value gives a blank cell, so it cannot be mistaken for a measured 0.
std::string Fixed(const std::optional<double>& value, int decimals) {
    return value ? FormatFixed(*value, decimals) : std::string();
}

constexpr int kLengthDecimals = 3;  // millimetres
// One unit of the sixth decimal is 3600 / 1000000 = 0.0036 seconds of arc.
constexpr int kAngleDecimals = 6;   // below a hundredth of a second of arc
constexpr int kMeteoDecimals = 1;

// ---- JSON

void PutText(Json& object, const char* key, const std::optional<std::string>& value) {
    // An unset value leaves the key out altogether instead of writing null.
    if (value) object[key] = *value;
}

// As with text, no value means no key. A value that is not finite does get its key, but the JSON
// library writes it as null.
void PutNumber(Json& object, const char* key, const std::optional<double>& value) {
    if (value) object[key] = *value;
}

// ordered_json keeps the order of insertion, so the order of these calls is the order of the keys
// in the output.
Json PointJson(const SurveyPoint& point) {
    Json json = {{"name", point.name}};
    PutText(json, "code", point.code);
    PutNumber(json, "n", point.n);
    PutNumber(json, "e", point.e);
    PutNumber(json, "z", point.z);
    return json;
}

Json StationJson(const SurveyStation& station) {
    Json json = {{"name", station.name}};
    PutText(json, "code", station.code);
    PutNumber(json, "n", station.n);
    PutNumber(json, "e", station.e);
    PutNumber(json, "z", station.z);
    PutNumber(json, "instrumentHeight", station.instrumentHeight);
    PutNumber(json, "pressure", station.pressure);
    PutNumber(json, "temperature", station.temperature);
    return json;
}

Json ObservationJson(const SurveyObservation& observation) {
    Json json = Json::object();
    // A zero-based index into the "stations" array of the same file. WriteJson writes every
    // station in list order, so the index holds in the output too. Names would not do, as two
    // stations may share one.
    if (observation.station) json["station"] = *observation.station;
    json["target"] = observation.target;
    PutText(json, "code", observation.code);
    PutNumber(json, "firstAngle", observation.firstAngle);
    PutNumber(json, "secondAngle", observation.secondAngle);
    PutNumber(json, "firstDistance", observation.firstDistance);
    PutNumber(json, "secondDistance", observation.secondDistance);
    return json;
}

std::string Dump(const Json& json) {
    // Invalid UTF-8 from a file name is replaced rather than aborting the output.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// ---- CSV

std::string CsvField(const std::string& text) {
    // Only a field with a comma, a quote or a line break needs quoting. Inside the quotes each
    // quote is doubled: 5" pipe becomes "5"" pipe".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// An unset value becomes an empty field, which keeps the later columns in place.
std::string CsvNumber(const std::optional<double>& value) {
    return value ? FormatShortest(*value) : std::string();
}

// ---- SVG

std::string XmlText(std::string_view text) {
    std::string escaped;
    // One pass over the input, so the '&' of an escape just written is not escaped again. Working
    // byte by byte is fine for UTF-8, because these four characters never occur inside a longer
    // sequence.
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// A position in survey units, not yet scaled to the drawing.
struct PlanPosition {
    double e;
    double n;
};

// Serves points and stations alike, which both have n and e. One coordinate without the other is
// no position.
template <class Item>
std::optional<PlanPosition> PositionOf(const Item& item) {
    if (!item.n || !item.e) return std::nullopt;
    return PlanPosition{*item.e, *item.n};
}

// Looks for the observed target by name within the same file, points before stations. Entries
// without a position are passed over, so with duplicate names the first one that can be drawn
// wins. The whole file is searched, so a target may be listed after the observation that uses it.
std::optional<PlanPosition> TargetPosition(const SurveyFile& file, const std::string& name) {
    for (const SurveyPoint& point : file.points) {
        if (point.name == name && PositionOf(point)) return PositionOf(point);
    }
    for (const SurveyStation& station : file.stations) {
        if (station.name == name && PositionOf(station)) return PositionOf(station);
    }
    return std::nullopt;
}

// Maps survey coordinates onto the drawing: east to the right, north up.
class CPlanView {
  public:
    // The longer side of the survey fills this length; the margin is added on both sides and
    // leaves room for markers and labels.
    static constexpr double kDrawingSize = 800;
    static constexpr double kMargin = 60;

    // Finds the extent of all files together, then one scale for both axes so that shapes are not
    // distorted. A survey of 400 m east by 100 m north gets scale 800 / 400 = 2, hence a width of
    // 400 * 2 + 120 = 920 and a height of 100 * 2 + 120 = 320.
    explicit CPlanView(const Survey& survey) {
        for (const SurveyFile& file : survey.files) {
            for (const SurveyPoint& point : file.points) Include(PositionOf(point));
            for (const SurveyStation& station : file.stations) Include(PositionOf(station));
        }
        // With no position the extremes still hold their starting values and must not be
        // subtracted; Width and Height test m_any for the same reason and give the margins alone,
        // 120.
        if (!m_any) return;
        const double span = std::max(m_maxE - m_minE, m_maxN - m_minN);
        // A single point, or several at one place, has span 0; scale 1 avoids the division and
        // puts it at the margin.
        m_scale = span > 0 ? kDrawingSize / span : 1.0;
    }

    double Width() const { return m_any ? (m_maxE - m_minE) * m_scale + 2 * kMargin : 2 * kMargin; }
    double Height() const { return m_any ? (m_maxN - m_minN) * m_scale + 2 * kMargin : 2 * kMargin; }
    double XOf(const PlanPosition& p) const { return kMargin + (p.e - m_minE) * m_scale; }
    // SVG counts y downward, so the distance is taken from the northern edge. With m_maxN 100,
    // scale 2 and n 75, y is 60 + 25 * 2 = 110.
    double YOf(const PlanPosition& p) const { return kMargin + (m_maxN - p.n) * m_scale; }
    // The offset is added after scaling, so it is in drawing units and looks the same at any
    // survey size.
    std::string X(const PlanPosition& p, double offset = 0) const { return FormatFixed(XOf(p) + offset, 2); }
    std::string Y(const PlanPosition& p, double offset = 0) const { return FormatFixed(YOf(p) + offset, 2); }

  private:
    void Include(const std::optional<PlanPosition>& p) {
        // One infinite or NaN coordinate would spoil the scale for everything else, so it does not
        // count towards the extent.
        if (!p || !std::isfinite(p->e) || !std::isfinite(p->n)) return;
        m_minE = std::min(m_minE, p->e);
        m_maxE = std::max(m_maxE, p->e);
        m_minN = std::min(m_minN, p->n);
        m_maxN = std::max(m_maxN, p->n);
        m_any = true;
    }

    bool m_any = false;
    // The limits start crossed over, so the first position included sets both. The upper ones use
    // lowest(), because min() of a double is the smallest positive value and would be wrong for
    // negative coordinates.
    double m_minE = std::numeric_limits<double>::max(), m_maxE = std::numeric_limits<double>::lowest();
    double m_minN = std::numeric_limits<double>::max(), m_maxN = std::numeric_limits<double>::lowest();
    double m_scale = 1;
};

}  // namespace

// Writes one block per file, separated by blank lines, with a section for each kind of record that
// the file has. Cells are matched to headings by position alone, so a new column needs its heading
// and its cell at the same place.
std::string WriteTable(const Survey& survey) {
    std::string out;
    bool firstFile = true;
    for (const SurveyFile& file : survey.files) {
        if (!firstFile) out += "\n";
        firstFile = false;
        out += file.name + "\n";
        // Errors count as content here: a file that gave nothing but errors shows them without
        // this line.
        if (file.points.empty() && file.stations.empty() && file.observations.empty() &&
            file.errors.empty()) {
            out += "  nothing imported\n";
        }
        if (!file.points.empty()) {
            out += "  Points\n";
            CTable table(
                {{"Name", false}, {"Code", false}, {"N [m]", true}, {"E [m]", true}, {"H [m]", true}});
            // The field z appears under the heading H.
            for (const SurveyPoint& p : file.points) {
                table.Add({p.name, p.code.value_or(""), Fixed(p.n, kLengthDecimals),
                           Fixed(p.e, kLengthDecimals), Fixed(p.z, kLengthDecimals)});
            }
            table.Write(out, "    ");
        }
        if (!file.stations.empty()) {
            out += "  Stations\n";
            CTable table({{"Name", false},
                          {"Code", false},
                          {"N [m]", true},
                          {"E [m]", true},
                          {"H [m]", true},
                          {"Instr. h [m]", true},
                          {"Pressure [mmHg]", true},
                          {"Temp. [°C]", true}});
            for (const SurveyStation& s : file.stations) {
                table.Add({s.name, s.code.value_or(""), Fixed(s.n, kLengthDecimals),
                           Fixed(s.e, kLengthDecimals), Fixed(s.z, kLengthDecimals),
                           Fixed(s.instrumentHeight, kLengthDecimals), Fixed(s.pressure, kMeteoDecimals),
                           Fixed(s.temperature, kMeteoDecimals)});
            }
            table.Write(out, "    ");
        }
        if (!file.observations.empty()) {
            out += "  Observations\n";
            CTable table({{"Station", false},
                          {"Target", false},
                          {"Code", false},
                          {"Angle 1 [°]", true},
                          {"Angle 2 [°]", true},
                          {"Dist. 1 [m]", true},
                          {"Dist. 2 [m]", true}});
            for (const SurveyObservation& o : file.observations) {
                // The index must lie within this file's stations. CSurveyTarget sets it to the
                // last station at that moment and only ever appends, so it stays in range. An
                // observation made before any station shows "-".
                table.Add({o.station ? file.stations[*o.station].name : "-", o.target, o.code.value_or(""),
                           Fixed(o.firstAngle, kAngleDecimals), Fixed(o.secondAngle, kAngleDecimals),
                           Fixed(o.firstDistance, kLengthDecimals),
                           Fixed(o.secondDistance, kLengthDecimals)});
            }
            table.Write(out, "    ");
        }
        if (!file.errors.empty()) {
            out += "  Errors\n";
            for (const FileError& error : file.errors) {
                out += "    " + (error.line ? "line " + std::to_string(*error.line) + ": " : std::string()) +
                       error.message + "\n";
            }
        }
    }
    return out;
}

std::string WriteJson(const Survey& survey) {
    Json files = Json::array();
    for (const SurveyFile& file : survey.files) {
        // Starting from an explicit array makes an empty list come out as [] instead of null, so
        // readers find all four lists in every file.
        Json points = Json::array();
        for (const SurveyPoint& point : file.points) points.push_back(PointJson(point));
        Json stations = Json::array();
        for (const SurveyStation& station : file.stations) stations.push_back(StationJson(station));
        Json observations = Json::array();
        for (const SurveyObservation& observation : file.observations) {
            observations.push_back(ObservationJson(observation));
        }
        Json errors = Json::array();
        for (const FileError& error : file.errors) {
            Json json = Json::object();
            if (error.line) json["line"] = *error.line;
            json["message"] = error.message;
            errors.push_back(std::move(json));
        }
        // The JSON library turns a braced list into an object when each entry is a pair that
        // begins with a string. An entry of another shape would silently make the whole list an
        // array.
        files.push_back({{"name", file.name},
                         {"points", std::move(points)},
                         {"stations", std::move(stations)},
                         {"observations", std::move(observations)},
                         {"errors", std::move(errors)}});
    }
    // The units are written once for the whole document, as the numbers themselves carry none.
    const Json units = {
        {"angle", "degree"}, {"distance", "metre"}, {"pressure", "mmHg"}, {"temperature", "degC"}};
    return Dump({{"units", units}, {"files", std::move(files)}});
}

// Points and stations share one set of ten columns, told apart by "kind". Files with neither add
// no rows.
std::string WriteCsv(const Survey& survey) {
    std::string out = "file,kind,name,code,n,e,z,instrument_height,pressure,temperature\n";
    for (const SurveyFile& file : survey.files) {
        for (const SurveyPoint& p : file.points) {
            // A point has no instrument height, pressure or temperature; the three closing commas
            // stand for those empty fields and keep the row at ten columns.
            out += CsvField(file.name) + ",point," + CsvField(p.name) + "," + CsvField(p.code.value_or("")) +
                   "," + CsvNumber(p.n) + "," + CsvNumber(p.e) + "," + CsvNumber(p.z) + ",,,\n";
        }
        for (const SurveyStation& s : file.stations) {
            out += CsvField(file.name) + ",station," + CsvField(s.name) + "," +
                   CsvField(s.code.value_or("")) + "," + CsvNumber(s.n) + "," + CsvNumber(s.e) + "," +
                   CsvNumber(s.z) + "," + CsvNumber(s.instrumentHeight) + "," + CsvNumber(s.pressure) + "," +
                   CsvNumber(s.temperature) + "\n";
        }
    }
    return out;
}

// Makes one Feature for each point and station that has both n and e; the others are left out. The
// crs name is passed on as given, and the coordinates are not converted to it.
std::string WriteGeoJson(const Survey& survey, const std::optional<std::string>& crs) {
    Json features = Json::array();
    auto add = [&features](const auto& item, const std::string& file, const char* kind, Json properties) {
        if (!item.n || !item.e) return;
        // GeoJSON wants x before y, so east comes first, the reverse of the table and the CSV. The
        // height is a third number only when it is known.
        Json coordinates = {*item.e, *item.n};
        if (item.z) coordinates.push_back(*item.z);
        Json head = {{"file", file}, {"kind", kind}, {"name", item.name}};
        PutText(head, "code", item.code);
        // Merged last, so the extra keys of a station follow the common ones. update accepts only
        // an object, which is why points pass Json::object() and not a null value.
        head.update(properties);
        features.push_back({{"type", "Feature"},
                            {"geometry", {{"type", "Point"}, {"coordinates", std::move(coordinates)}}},
                            {"properties", std::move(head)}});
    };
    for (const SurveyFile& file : survey.files) {
        for (const SurveyPoint& point : file.points) add(point, file.name, "point", Json::object());
        for (const SurveyStation& station : file.stations) {
            Json properties = Json::object();
            PutNumber(properties, "instrumentHeight", station.instrumentHeight);
            PutNumber(properties, "pressure", station.pressure);
            PutNumber(properties, "temperature", station.temperature);
            add(station, file.name, "station", std::move(properties));
        }
    }
    Json collection = {{"type", "FeatureCollection"}};
    // The crs member of GeoJSON's first edition, which RFC 7946 dropped; GDAL and QGIS still read it.
    if (crs) collection["crs"] = {{"type", "name"}, {"properties", {{"name", *crs}}}};
    // Added last so that crs, when there is one, stands ahead of the long list in the output.
    collection["features"] = std::move(features);
    return Dump(collection);
}

// Draws the plan file by file, each in its own group. SVG paints in document order, so the sight
// lines go first and the markers and labels lie over them.
std::string WriteSvg(const Survey& survey) {
    // The view covers all files at once, so their groups share one scale and origin and fit
    // together.
    const CPlanView view(survey);
    const std::string width = FormatFixed(view.Width(), 2);
    const std::string height = FormatFixed(view.Height(), 2);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
           "\" viewBox=\"0 0 " + width + " " + height + "\">\n";
    out += "  <rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += "  <g font-family=\"sans-serif\" font-size=\"12\">\n";
    for (const SurveyFile& file : survey.files) {
        // Viewers commonly show the title of a group as a tooltip, which tells which file a marker
        // came from.
        out += "    <g>\n      <title>" + XmlText(file.name) + "</title>\n";
        for (const SurveyObservation& observation : file.observations) {
            // A line needs both ends: observations without a station, or with either end lacking a
            // position, are skipped without a message.
            if (!observation.station) continue;
            const auto from = PositionOf(file.stations[*observation.station]);
            const auto to = TargetPosition(file, observation.target);
            if (!from || !to) continue;
            out += "      <line x1=\"" + view.X(*from) + "\" y1=\"" + view.Y(*from) + "\" x2=\"" +
                   view.X(*to) + "\" y2=\"" + view.Y(*to) + "\" stroke=\"#999999\" stroke-width=\"1\"/>\n";
        }
        // A station set up on a known point shares its name and place: one label serves both.
        std::set<std::string> labelled;
        auto label = [&](const PlanPosition& p, const std::string& name) {
            // The text sits 6 units to the right of the position and 6 above it: a marker at
            // 60.00, 110.00 is labelled at 66.00, 104.00.
            const std::string x = view.X(p, 6);
            const std::string y = view.Y(p, -6);
            // The key uses the rounded coordinates as printed, so places that differ by less than
            // the drawing shows count as one. The same name at another place still gets its own
            // label. The set is made anew for each file.
            if (!labelled.insert(name + '\n' + x + '\n' + y).second) return;
            out += "      <text x=\"" + x + "\" y=\"" + y + "\">" + XmlText(name) + "</text>\n";
        };
        for (const SurveyPoint& point : file.points) {
            const auto p = PositionOf(point);
            if (!p) continue;
            out += "      <circle cx=\"" + view.X(*p) + "\" cy=\"" + view.Y(*p) +
                   "\" r=\"3\" fill=\"black\"/>\n";
            label(*p, point.name);
        }
        for (const SurveyStation& station : file.stations) {
            const auto p = PositionOf(station);
            if (!p) continue;
            // A triangle around the position, drawn with relative moves: the tip is 7 above, the
            // line goes to 6 right and -7 + 11 = 4 below, then 12 to the left, and z closes it. It
            // is not filled, so the dot of a known point underneath stays visible.
            out += "      <path d=\"M " + view.X(*p) + " " + view.Y(*p) +
                   " m 0 -7 l 6 11 h -12 z\" fill=\"none\" stroke=\"#1f4e9e\" stroke-width=\"1.5\"/>\n";
            label(*p, station.name);
        }
        out += "    </g>\n";
    }
    out += "  </g>\n</svg>\n";
    return out;
}

}  // namespace tsimport

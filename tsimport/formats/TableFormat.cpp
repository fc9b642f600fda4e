// A readable table per file. Column widths are known only when a file ends, so a file's records
// wait for its end; nothing of a file is kept after it is written.
#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tsimport/formats/Format.h"
#include "tsimport/formats/ObservationStore.h"
#include "tsimport/survey/Numbers.h"

namespace tsimport {

namespace {

constexpr int kLengthDecimals = 3;  // millimetres
constexpr int kAngleDecimals = 6;   // below a hundredth of a second of arc
constexpr int kMeteoDecimals = 1;
constexpr std::string_view kIndent = "    ";

std::size_t DisplayWidth(std::string_view text) {
    // Code points, not bytes: names and messages may be Cyrillic.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A cell: a text, or a number with its decimals, measured without being written, so that a table
// formats each number once.
struct Cell {
    std::string_view text;
    double number = 0;
    int decimals = -1;  // a text

    std::size_t Width() const { return decimals < 0 ? DisplayWidth(text) : FixedWidth(number, decimals); }
};

Cell Text(std::string_view text) { return {text}; }
Cell Fixed(const std::optional<double>& value, int decimals) {
    return value ? Cell{{}, *value, decimals} : Cell{};
}

struct Column {
    std::string_view heading;
    bool alignRight;
};

// Writes the rows under `columns`: forEachRow(emit) fills the cells of each row in turn and calls
// emit(cells). Rows are made twice, once for the widths and once for the text, so that none of them
// is held.
template <std::size_t N, class ForEachRow>
void WriteTable(std::ostream& out, const std::array<Column, N>& columns, ForEachRow forEachRow) {
    std::array<std::size_t, N> widths{};
    std::array<Cell, N> cells;
    for (std::size_t c = 0; c < N; ++c) widths[c] = DisplayWidth(columns[c].heading);
    forEachRow(cells, [&] {
        for (std::size_t c = 0; c < N; ++c) widths[c] = std::max(widths[c], cells[c].Width());
    });
    std::string line;
    auto writeRow = [&](auto cellOf) {
        line.assign(kIndent);
        for (std::size_t c = 0; c < N; ++c) {
            const Cell& cell = cellOf(c);
            char buffer[kFixedRoom];
            const std::string_view text =
                cell.decimals < 0 ? cell.text
                                  : std::string_view(buffer, WriteFixed(buffer, cell.number, cell.decimals));
            const std::size_t padding = widths[c] - (cell.decimals < 0 ? DisplayWidth(text) : text.size());
            if (c > 0) line += "  ";
            if (columns[c].alignRight) line.append(padding, ' ');
            line += text;
            if (!columns[c].alignRight) line.append(padding, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        line += '\n';
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    };
    writeRow([&](std::size_t c) { return Text(columns[c].heading); });
    forEachRow(cells, [&] { writeRow([&](std::size_t c) -> const Cell& { return cells[c]; }); });
}

constexpr std::array<Column, 5> kPointColumns = {
    {{"Name", false}, {"Code", false}, {"N [m]", true}, {"E [m]", true}, {"H [m]", true}}};
constexpr std::array<Column, 8> kStationColumns = {{{"Name", false},
                                                    {"Code", false},
                                                    {"N [m]", true},
                                                    {"E [m]", true},
                                                    {"H [m]", true},
                                                    {"Instr. h [m]", true},
                                                    {"Pressure [mmHg]", true},
                                                    {"Temp. [°C]", true}}};
constexpr std::array<Column, 7> kObservationColumns = {{{"Station", false},
                                                        {"Target", false},
                                                        {"Code", false},
                                                        {"Angle 1 [°]", true},
                                                        {"Angle 2 [°]", true},
                                                        {"Dist. 1 [m]", true},
                                                        {"Dist. 2 [m]", true}}};

class CTableWriter final : public ISurveyWriter {
  public:
    explicit CTableWriter(std::ostream& out) : m_out(out) {}

    void BeginFile(const FileInfo& file) override {
        if (m_anyFile) m_out << '\n';
        m_anyFile = true;
        m_out << file.name << '\n';
    }
    void Point(const SurveyPoint& point) override { m_points.push_back(point); }
    void Station(const SurveyStation& station) override { m_stations.push_back(station); }
    void Observation(const SurveyObservation& observation) override { m_observations.Add(observation); }
    void Error(const FileError& error) override { m_errors.push_back(error); }

    void EndFile(const FileInfo& file) override {
        WriteUnits(file.units);
        if (m_points.empty() && m_stations.empty() && m_observations.Empty() && m_errors.empty()) {
            m_out << "  nothing imported\n";
        }
        if (!m_points.empty()) {
            m_out << "  Points\n";
            WriteTable(m_out, kPointColumns, [&](auto& cells, auto emit) {
                for (const SurveyPoint& p : m_points) {
                    cells = {Text(p.name), Text(p.code ? std::string_view(*p.code) : ""),
                             Fixed(p.n, kLengthDecimals), Fixed(p.e, kLengthDecimals),
                             Fixed(p.z, kLengthDecimals)};
                    emit();
                }
            });
        }
        if (!m_stations.empty()) {
            m_out << "  Stations\n";
            WriteTable(m_out, kStationColumns, [&](auto& cells, auto emit) {
                for (const SurveyStation& s : m_stations) {
                    cells = {Text(s.name),
                             Text(s.code ? std::string_view(*s.code) : ""),
                             Fixed(s.n, kLengthDecimals),
                             Fixed(s.e, kLengthDecimals),
                             Fixed(s.z, kLengthDecimals),
                             Fixed(s.instrumentHeight, kLengthDecimals),
                             Fixed(s.pressure, kMeteoDecimals),
                             Fixed(s.temperature, kMeteoDecimals)};
                    emit();
                }
            });
        }
        if (!m_observations.Empty()) {
            m_out << "  Observations\n";
            WriteTable(m_out, kObservationColumns, [&](auto& cells, auto emit) {
                m_observations.ForEach([&](const SurveyObservation& o) {
                    cells = {Text(o.station && *o.station < m_stations.size()
                                      ? std::string_view(m_stations[*o.station].name)
                                      : "-"),
                             Text(o.target),
                             Text(o.code ? std::string_view(*o.code) : ""),
                             Fixed(o.firstAngle, kAngleDecimals),
                             Fixed(o.secondAngle, kAngleDecimals),
                             Fixed(o.firstDistance, kLengthDecimals),
                             Fixed(o.secondDistance, kLengthDecimals)};
                    emit();
                });
            });
        }
        if (!m_errors.empty()) {
            m_out << "  Errors\n";
            for (const FileError& error : m_errors) {
                m_out << kIndent;
                if (error.line) m_out << "line " << std::to_string(*error.line) << ": ";
                m_out << error.message << '\n';
            }
        }
        m_points = {};
        m_stations = {};
        m_observations.Clear();
        m_errors = {};
    }

  private:
    // The units the file was read in, and for those the settings fixed, how to read the file's own.
    void WriteUnits(const FileUnits& units) {
        std::string line;
        std::string fromFile;
        for (const UnitKindInfo& kind : kUnitKinds) {
            const auto& inForce = units.Of(kind.kind);
            if (!inForce) continue;
            line += line.empty() ? "  Units: " : ", ";
            line += std::string(kind.name) + ' ' + std::string(NameOf(inForce->unit));
            if (inForce->source == UnitSource::FileHeader) {
                line += " (file)";
            } else {
                line += " (settings)";
                fromFile += " --set " + std::string(kind.setting) + "=0";
            }
        }
        if (line.empty()) return;
        m_out << line << '\n';
        if (!fromFile.empty()) m_out << "  To read the file's own units:" << fromFile << '\n';
    }

    std::ostream& m_out;
    bool m_anyFile = false;
    std::vector<SurveyPoint> m_points;
    std::vector<SurveyStation> m_stations;
    CObservationStore m_observations;
    std::vector<FileError> m_errors;
};

}  // namespace

FormatRow TableFormat() {
    return {"table", "a readable table per file", kWholeSurvey, SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CTableWriter>(*setup.sink.stream);
            }};
}

}  // namespace tsimport

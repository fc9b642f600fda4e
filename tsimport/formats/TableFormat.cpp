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

// The columns of one table and their widths, widened by each row as it arrives, so that rows are
// made once, when they are written, and none of them is held as text.
template <std::size_t N>
class CColumns {
  public:
    using Cells = std::array<Cell, N>;

    explicit CColumns(const std::array<Column, N>& columns) : m_columns(columns) { Reset(); }

    void Widen(const Cells& cells) {
        for (std::size_t c = 0; c < N; ++c) m_widths[c] = std::max(m_widths[c], cells[c].Width());
    }

    void WriteHeading(std::ostream& out) {
        Cells headings;
        for (std::size_t c = 0; c < N; ++c) headings[c] = Text(m_columns[c].heading);
        WriteRow(out, headings);
    }

    void WriteRow(std::ostream& out, const Cells& cells) {
        m_line.assign(kIndent);
        for (std::size_t c = 0; c < N; ++c) {
            const Cell& cell = cells[c];
            char buffer[kFixedRoom];
            const std::string_view text =
                cell.decimals < 0 ? cell.text
                                  : std::string_view(buffer, WriteFixed(buffer, cell.number, cell.decimals));
            const std::size_t padding = m_widths[c] - (cell.decimals < 0 ? DisplayWidth(text) : text.size());
            if (c > 0) m_line += "  ";
            if (m_columns[c].alignRight) m_line.append(padding, ' ');
            m_line += text;
            if (!m_columns[c].alignRight) m_line.append(padding, ' ');
        }
        while (!m_line.empty() && m_line.back() == ' ') m_line.pop_back();
        m_line += '\n';
        out.write(m_line.data(), static_cast<std::streamsize>(m_line.size()));
    }

    void Reset() {
        for (std::size_t c = 0; c < N; ++c) m_widths[c] = DisplayWidth(m_columns[c].heading);
    }

  private:
    const std::array<Column, N>& m_columns;
    std::array<std::size_t, N> m_widths{};
    std::string m_line;  // the row being written, reused
};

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
    void Point(const SurveyPoint& point) override {
        m_points.push_back(point);
        m_pointColumns.Widen(CellsOf(point));
    }
    void Station(const SurveyStation& station) override {
        m_stations.push_back(station);
        m_stationColumns.Widen(CellsOf(station));
    }
    void Observation(const SurveyObservation& observation) override {
        m_observations.Add(observation);
        m_observationColumns.Widen(CellsOf(observation));
    }
    void Error(const FileError& error) override { m_errors.push_back(error); }

    void EndFile(const FileInfo& file) override {
        WriteUnits(file.units);
        if (m_points.empty() && m_stations.empty() && m_observations.Empty() && m_errors.empty()) {
            m_out << "  nothing imported\n";
        }
        if (!m_points.empty()) {
            m_out << "  Points\n";
            m_pointColumns.WriteHeading(m_out);
            for (const SurveyPoint& p : m_points) m_pointColumns.WriteRow(m_out, CellsOf(p));
        }
        if (!m_stations.empty()) {
            m_out << "  Stations\n";
            m_stationColumns.WriteHeading(m_out);
            for (const SurveyStation& s : m_stations) m_stationColumns.WriteRow(m_out, CellsOf(s));
        }
        if (!m_observations.Empty()) {
            m_out << "  Observations\n";
            m_observationColumns.WriteHeading(m_out);
            m_observations.ForEach(
                [&](const SurveyObservation& o) { m_observationColumns.WriteRow(m_out, CellsOf(o)); });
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
        m_pointColumns.Reset();
        m_stationColumns.Reset();
        m_observationColumns.Reset();
    }

  private:
    static CColumns<5>::Cells CellsOf(const SurveyPoint& p) {
        return {Text(p.name), Text(p.code ? std::string_view(*p.code) : ""), Fixed(p.n, kLengthDecimals),
                Fixed(p.e, kLengthDecimals), Fixed(p.z, kLengthDecimals)};
    }
    static CColumns<8>::Cells CellsOf(const SurveyStation& s) {
        return {Text(s.name),
                Text(s.code ? std::string_view(*s.code) : ""),
                Fixed(s.n, kLengthDecimals),
                Fixed(s.e, kLengthDecimals),
                Fixed(s.z, kLengthDecimals),
                Fixed(s.instrumentHeight, kLengthDecimals),
                Fixed(s.pressure, kMeteoDecimals),
                Fixed(s.temperature, kMeteoDecimals)};
    }
    // An observation names its station by number: the station is already in the table.
    CColumns<7>::Cells CellsOf(const SurveyObservation& o) const {
        return {
            Text(o.station && *o.station < m_stations.size() ? std::string_view(m_stations[*o.station].name)
                                                             : "-"),
            Text(o.target),
            Text(o.code ? std::string_view(*o.code) : ""),
            Fixed(o.firstAngle, kAngleDecimals),
            Fixed(o.secondAngle, kAngleDecimals),
            Fixed(o.firstDistance, kLengthDecimals),
            Fixed(o.secondDistance, kLengthDecimals)};
    }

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
    CColumns<5> m_pointColumns{kPointColumns};
    CColumns<8> m_stationColumns{kStationColumns};
    CColumns<7> m_observationColumns{kObservationColumns};
};

}  // namespace

FormatRow TableFormat() {
    return {"table", "a readable table per file", kWholeSurvey, SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CTableWriter>(*setup.sink.stream);
            }};
}

}  // namespace tsimport

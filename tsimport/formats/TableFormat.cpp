// A readable table per file. Column widths are known only when a file ends, so a file's records
// wait for its end; nothing of a file is kept after it is written.
#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tsimport/formats/Format.h"
#include "tsimport/formats/ObservationStore.h"
#include "tsimport/survey/Numbers.h"
#include "tsimport/survey/SafeText.h"

namespace tsimport {

namespace {

constexpr int kLengthDecimals = 3;  // millimetres
constexpr int kAngleDecimals = 6;   // below a hundredth of a second of arc
constexpr int kDegreeDecimals = 9;  // latitude and longitude: below a millimetre
constexpr int kSecondDecimals = 1;
constexpr int kMeteoDecimals = 1;
constexpr std::string_view kIndent = "    ";

std::size_t DisplayWidth(std::string_view text) {
    // Code points, not bytes: names and messages may be Cyrillic.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void Fixed(std::string& cell, const std::optional<double>& value, int decimals) {
    if (value) {
        cell = FormatFixed(*value, decimals);
        // A value that rounds to nothing has no sign worth showing.
        if (cell.front() == '-' && cell.find_first_not_of("-0.") == std::string::npos) cell.erase(0, 1);
    } else {
        cell.clear();
    }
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
    std::array<std::string, N> cells;
    for (std::size_t c = 0; c < N; ++c) widths[c] = DisplayWidth(columns[c].heading);
    // Names and codes are shown with their control characters escaped: the table is for a terminal.
    forEachRow(cells, [&] {
        for (std::size_t c = 0; c < N; ++c) {
            EscapeForTerminal(cells[c]);
            widths[c] = std::max(widths[c], DisplayWidth(cells[c]));
        }
    });
    std::string line;
    auto writeRow = [&](auto cellOf) {
        line.assign(kIndent);
        for (std::size_t c = 0; c < N; ++c) {
            const std::string_view cell = cellOf(c);
            const std::size_t padding = widths[c] - DisplayWidth(cell);
            if (c > 0) line += "  ";
            if (columns[c].alignRight) line.append(padding, ' ');
            line += cell;
            if (!columns[c].alignRight) line.append(padding, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        line += '\n';
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    };
    writeRow([&](std::size_t c) { return columns[c].heading; });
    forEachRow(cells, [&] {
        for (std::string& cell : cells) EscapeForTerminal(cell);
        writeRow([&](std::size_t c) -> std::string_view { return cells[c]; });
    });
}

// Points and stations: name, code, the position's three columns, where it came from, and the
// station's own values.
constexpr std::array<Column, 9> kPlaneColumns = {{{"Name", false},
                                                  {"Code", false},
                                                  {"N [m]", true},
                                                  {"E [m]", true},
                                                  {"H [m]", true},
                                                  {"Source", false},
                                                  {"Instr. h [m]", true},
                                                  {"Pressure [mmHg]", true},
                                                  {"Temp. [°C]", true}}};
constexpr std::array<Column, 9> kGeographicColumns = {{{"Name", false},
                                                       {"Code", false},
                                                       {"Latitude [°]", true},
                                                       {"Longitude [°]", true},
                                                       {"H [m]", true},
                                                       {"Source", false},
                                                       {"Instr. h [m]", true},
                                                       {"Pressure [mmHg]", true},
                                                       {"Temp. [°C]", true}}};
template <std::size_t N>
constexpr std::array<Column, N> First(const std::array<Column, 9>& columns) {
    std::array<Column, N> first{};
    for (std::size_t c = 0; c < N; ++c) first[c] = columns[c];
    return first;
}
constexpr std::array<Column, 7> kObservationColumns = {{{"Station", false},
                                                        {"Target", false},
                                                        {"Code", false},
                                                        {"Angle 1 [°]", true},
                                                        {"Angle 2 [°]", true},
                                                        {"Dist. 1 [m]", true},
                                                        {"Dist. 2 [m]", true}}};
constexpr std::array<Column, 9> kTraverseColumns = {{{"Stations", false},
                                                     {"Closure", false},
                                                     {"Length [m]", true},
                                                     {"Angular [\"]", true},
                                                     {"dE [m]", true},
                                                     {"dN [m]", true},
                                                     {"Linear [m]", true},
                                                     {"Precision", true},
                                                     {"Adjusted", false}}};
constexpr std::array<Column, 6> kCheckColumns = {{{"Station", false},
                                                  {"Target", false},
                                                  {"First from", false},
                                                  {"dE [m]", true},
                                                  {"dN [m]", true},
                                                  {"dH [m]", true}}};

class CTableWriter final : public ISurveyWriter {
  public:
    CTableWriter(std::ostream& out, bool geographic)
        : m_out(out),
          m_columns(geographic ? kGeographicColumns : kPlaneColumns),
          m_horizontalDecimals(geographic ? kDegreeDecimals : kLengthDecimals) {}

    void BeginFile(const FileInfo& file) override {
        if (m_anyFile) m_out << '\n';
        m_anyFile = true;
        m_out << ForTerminal(file.name) << '\n';
    }
    void Point(const SurveyPoint& point) override { m_points.push_back(point); }
    void Station(const SurveyStation& station) override { m_stations.push_back(station); }
    void Observation(const SurveyObservation& observation) override { m_observations.Add(observation); }
    void Error(const FileError& error) override { m_errors.push_back(error); }
    void Warning(const FileWarning& warning) override { m_warnings.push_back(warning); }

    void EndFile(const FileInfo& file) override {
        WriteUnits(file.units);
        if (m_points.empty() && m_stations.empty() && m_observations.Empty() && m_errors.empty()) {
            m_out << "  nothing imported\n";
        }
        if (file.computation) WriteReading(file.computation->reading);
        if (!m_points.empty()) {
            m_out << "  Points\n";
            WriteTable(m_out, First<6>(m_columns), [&](auto& cells, auto emit) {
                for (const SurveyPoint& p : m_points) {
                    Place(cells, p);
                    emit();
                }
            });
        }
        if (!m_stations.empty()) {
            m_out << "  Stations\n";
            WriteTable(m_out, m_columns, [&](auto& cells, auto emit) {
                for (const SurveyStation& s : m_stations) {
                    Place(cells, s);
                    Fixed(cells[6], s.instrumentHeight, kLengthDecimals);
                    Fixed(cells[7], s.pressure, kMeteoDecimals);
                    Fixed(cells[8], s.temperature, kMeteoDecimals);
                    emit();
                }
            });
        }
        if (!m_observations.Empty()) {
            m_out << "  Observations\n";
            WriteTable(m_out, kObservationColumns, [&](auto& cells, auto emit) {
                m_observations.ForEach([&](const SurveyObservation& o) {
                    cells[0] =
                        o.station && *o.station < m_stations.size() ? m_stations[*o.station].name : "-";
                    cells[1] = o.target;
                    cells[2] = o.code.value_or("");
                    Fixed(cells[3], o.firstAngle, kAngleDecimals);
                    Fixed(cells[4], o.secondAngle, kAngleDecimals);
                    Fixed(cells[5], o.firstDistance, kLengthDecimals);
                    Fixed(cells[6], o.secondDistance, kLengthDecimals);
                    emit();
                });
            });
        }
        if (file.computation) WriteComputation(file.computation->outcome);
        WriteMessages("Errors", m_errors);
        WriteMessages("Warnings", m_warnings);
        m_points = {};
        m_stations = {};
        m_observations.Clear();
        m_errors = {};
        m_warnings = {};
    }

  private:
    // Errors or warnings, each with its line.
    template <class Message>
    void WriteMessages(const char* title, const std::vector<Message>& messages) {
        if (messages.empty()) return;
        m_out << "  " << title << '\n';
        for (const Message& message : messages) {
            m_out << kIndent;
            if (message.line) m_out << "line " << std::to_string(*message.line) << ": ";
            m_out << ForTerminal(message.message) << '\n';
        }
    }

    template <class Cells, class Item>
    void Place(Cells& cells, const Item& item) const {
        cells[0] = item.name;
        cells[1] = item.code.value_or("");
        Fixed(cells[2], item.n, m_horizontalDecimals);
        Fixed(cells[3], item.e, m_horizontalDecimals);
        Fixed(cells[4], item.z, kLengthDecimals);
        cells[5] = item.n && item.e ? coordinates::NameOf(item.source) : "";
    }

    void WriteReading(const coordinates::Reading& reading) {
        m_out << "  Observations read as: " << coordinates::Describe(reading) << "; reflector height ";
        if (reading.targetHeight) {
            m_out << FormatFixed(*reading.targetHeight, kLengthDecimals) << " m\n";
        } else {
            m_out << "not given (--target-height)\n";
        }
    }

    void WriteComputation(const coordinates::FileOutcome& outcome) {
        if (!outcome.traverses.empty()) {
            m_out << "  Traverses\n";
            WriteTable(m_out, kTraverseColumns, [&](auto& cells, auto emit) {
                for (const coordinates::Traverse& t : outcome.traverses) {
                    cells[0].clear();
                    for (const std::string& station : t.stations)
                        cells[0] += (cells[0].empty() ? "" : " ") + station;
                    cells[1] = coordinates::NameOf(t.closure);
                    cells[2] = FormatFixed(t.length, kLengthDecimals);
                    Fixed(cells[3], t.angular ? std::optional(*t.angular * 3600) : std::nullopt,
                          kSecondDecimals);
                    Fixed(cells[4], t.de, kLengthDecimals);
                    Fixed(cells[5], t.dn, kLengthDecimals);
                    Fixed(cells[6], t.total, kLengthDecimals);
                    cells[7] = t.precision ? "1 : " + FormatFixed(*t.precision, 0) : t.total ? "exact" : "";
                    cells[8] = t.adjusted ? "compass" : "";
                    emit();
                }
            });
        }
        if (!outcome.checks.empty()) {
            m_out << "  Checks: a place seen again, this sight's position minus the first\n";
            WriteTable(m_out, kCheckColumns, [&](auto& cells, auto emit) {
                for (const coordinates::Check& c : outcome.checks) {
                    cells[0] = c.station;
                    cells[1] = c.target;
                    cells[2] = c.known ? "file" : "observation";
                    Fixed(cells[3], c.de, kLengthDecimals);
                    Fixed(cells[4], c.dn, kLengthDecimals);
                    Fixed(cells[5], c.dh, kLengthDecimals);
                    emit();
                }
            });
        }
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
                line += inForce->declared
                            ? " (settings; the file gives " + std::string(*inForce->declared) + ")"
                            : std::string(" (settings)");
                fromFile += " --set " + std::string(kind.setting) + "=0";
            }
        }
        if (line.empty()) return;
        m_out << line << '\n';
        if (!fromFile.empty()) m_out << "  To read the file's own units:" << fromFile << '\n';
    }

    std::ostream& m_out;
    const std::array<Column, 9>& m_columns;
    const int m_horizontalDecimals;
    bool m_anyFile = false;
    std::vector<SurveyPoint> m_points;
    std::vector<SurveyStation> m_stations;
    CObservationStore m_observations;
    std::vector<FileError> m_errors;
    std::vector<FileWarning> m_warnings;
};

}  // namespace

FormatRow TableFormat() {
    return {"table", "a readable table per file", kWholeSurvey, SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                const auto& crs = setup.options.crs;
                return std::make_unique<CTableWriter>(*setup.sink.stream, crs && crs->geographic);
            }};
}

}  // namespace tsimport

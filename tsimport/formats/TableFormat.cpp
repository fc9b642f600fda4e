// A readable table per file. Column widths are known only when a file ends, so a file's records
// wait for its end; nothing of a file is kept after it is written.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Utf8.h"
#include "tsimport/formats/Format.h"
#include "tsimport/formats/TextOut.h"
#include "tsimport/survey/Numbers.h"
#include "tsimport/survey/ObservationStore.h"
#include "tsimport/survey/PackedBlocks.h"
#include "tsimport/survey/SafeText.h"

namespace tsimport {

namespace {

constexpr int kLengthDecimals = 3;  // millimetres
constexpr int kAngleDecimals = 6;   // below a hundredth of a second of arc
constexpr int kDegreeDecimals = 9;  // latitude and longitude: below a millimetre
constexpr int kSecondDecimals = 1;
constexpr int kMeteoDecimals = 1;
constexpr std::string_view kIndent = "    ";

// Code points, not bytes: names and messages may be Cyrillic.
std::size_t DisplayWidth(std::string_view text) { return platform::Utf8Characters(text); }

// True when every byte of `text` is printable ASCII, eight bytes at a time: nearly every name and
// code is, and the check runs on every cell of every row twice.
bool PrintableAscii(std::string_view text) {
    // A lane's top bit is set where its byte is below 0x20, above 0x7E or not ASCII; a borrow or a
    // carry reaches a lane only from one already marked, which changes nothing here.
    const auto outside = [](auto word) {
        using Word = decltype(word);
        constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
        return static_cast<Word>(((word - kOnes * 0x20) | (word + kOnes) | word) & kOnes * 0x80);
    };
    const std::size_t size = text.size();
    const char* const data = text.data();
    if (size >= 8) {
        std::uint64_t bad = 0;
        for (std::size_t at = 0; at + 8 <= size; at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + at, 8);
            bad |= outside(word);
        }
        std::uint64_t last = 0;  // the last eight, overlapping what was checked
        std::memcpy(&last, data + size - 8, 8);
        return (bad | outside(last)) == 0;
    }
    if (size >= 4) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, data, 4);
        std::memcpy(&last, data + size - 4, 4);
        return (outside(first) | outside(last)) == 0;
    }
    for (std::size_t at = 0; at < size; ++at) {
        const auto byte = static_cast<unsigned char>(data[at]);
        if (byte < 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

// The width of a text's cell: its characters once its control characters are escaped.
std::size_t TextWidth(std::string_view text) {
    if (PrintableAscii(text)) return text.size();
    if (TerminalSafe(text)) return DisplayWidth(text);
    return DisplayWidth(ForTerminal(text));
}

// A cell: a text, or a number with its decimals, measured without being written, so that a table
// formats each number once.
class CCell {
  public:
    CCell() = default;
    // Names and codes are shown with their control characters escaped: the table is for a terminal.
    static CCell Text(std::string_view text) {
        CCell cell;
        cell.m_text = text;
        if (PrintableAscii(text)) {
            // Nearly every name and code: safe as it is, a column to a byte.
            cell.m_width = text.size();
        } else if (TerminalSafe(text)) {
            cell.m_width = DisplayWidth(text);
        } else {
            cell.m_owned = std::make_unique<std::string>(ForTerminal(text));
            cell.m_text = *cell.m_owned;
            cell.m_width = DisplayWidth(cell.m_text);
        }
        return cell;
    }
    static CCell Made(std::string text) {
        CCell cell = Text(text);
        if (!cell.m_owned) {
            // The text made for the cell, already escaped when it had to be; the owner moves with
            // the cell and the text stays where it is.
            cell.m_owned = std::make_unique<std::string>(std::move(text));
            cell.m_text = *cell.m_owned;
        }
        return cell;
    }
    static CCell Fixed(const std::optional<double>& value, int decimals) {
        CCell cell;
        if (value) cell.m_number = *value, cell.m_decimals = decimals;
        return cell;
    }

    std::size_t Width() const {
        if (m_decimals < 0) return m_width;
        return NumberWidth(m_number, m_decimals);
    }
    // The width of a number's cell.
    static std::size_t NumberWidth(double number, int decimals) {
        // Only a negative value may lose its sign, and only when it rounds to nothing.
        if (!std::signbit(number)) return FixedWidth(number, decimals);
        char buffer[kFixedRoom];
        return ShownNumber(buffer, number, decimals).size();
    }
    // The text; `buffer` (kFixedRoom characters) holds a number's.
    std::string_view Shown(char* buffer) const {
        if (m_decimals < 0) return m_text;
        return ShownNumber(buffer, m_number, m_decimals);
    }
    bool IsNumber() const { return m_decimals >= 0; }
    double Number() const { return m_number; }
    int Decimals() const { return m_decimals; }

    // A number's text in `buffer` (kFixedRoom characters).
    static std::string_view ShownNumber(char* buffer, double number, int decimals) {
        const std::string_view text(buffer,
                                    static_cast<std::size_t>(WriteFixed(buffer, number, decimals) - buffer));
        // A value that rounds to nothing has no sign worth showing.
        if (text.front() == '-' && text.find_first_not_of("-0.") == std::string_view::npos)
            return text.substr(1);
        return text;
    }

  private:
    std::string_view m_text;
    std::unique_ptr<std::string> m_owned;  // an escaped or made text; rare
    double m_number = 0;
    int m_decimals = -1;      // a text
    std::size_t m_width = 0;  // of a text, in characters
};

// The widest numbers of a column: a number's width grows with its magnitude (rounding never makes
// a larger value shorter, and only a negative one that rounds to nothing loses its sign), so the
// column is as wide as its largest value of each sign, measured once when the column is written.
class CWidest {
  public:
    void Add(double value, int decimals, std::size_t& width) {
        if (!std::isfinite(value)) {
            width = std::max(width, CCell::NumberWidth(value, decimals));
            return;
        }
        if (decimals != m_decimals) {
            Settle(width);
            m_decimals = decimals;
        }
        if (std::signbit(value)) {
            m_negative = std::max(m_negative, -value);
        } else {
            m_positive = std::max(m_positive, value);
        }
    }
    // Widens `width` to the numbers added, and forgets them.
    void Settle(std::size_t& width) {
        if (m_positive >= 0) width = std::max(width, CCell::NumberWidth(m_positive, m_decimals));
        if (m_negative >= 0) width = std::max(width, CCell::NumberWidth(-m_negative, m_decimals));
        m_positive = m_negative = -1;
    }

  private:
    double m_positive = -1;  // the largest, -1 for none
    double m_negative = -1;  // the largest magnitude, -1 for none
    int m_decimals = -1;
};

// The points of a file until it ends, packed one after another as bytes (CPackedBlocks): which
// values were given and the source, those values, the name and the code. A computed survey has a
// point for every side shot, and each held as a SurveyPoint (with a vector's room to grow) would
// take several times the line it came from.
class CPointStore {
  public:
    // A point as the store gives it back: views of its name and code, valid during the visit.
    struct Held {
        std::string_view name;
        std::optional<std::string_view> code;
        std::optional<double> n, e, z;
        Source source = Source::File;
    };

    void Add(const SurveyPoint& point) {
        const std::optional<double>* values[] = {&point.n, &point.e, &point.z};
        unsigned present = static_cast<unsigned>(point.source) << 4;
        std::size_t size = 1 + CPackedBlocks::TextSize(point.name);
        for (unsigned i = 0; i < 3; ++i) {
            if (!*values[i]) continue;
            present |= 1u << i;
            size += sizeof(double);
        }
        if (point.code) {
            present |= 0x08;
            size += CPackedBlocks::TextSize(*point.code);
        }
        char* at = m_blocks.Room(size);
        *at++ = static_cast<char>(present);
        for (const auto* value : values) {
            if (!*value) continue;
            std::memcpy(at, &**value, sizeof(double));
            at += sizeof(double);
        }
        at = CPackedBlocks::PutText(at, point.name);
        if (point.code) CPackedBlocks::PutText(at, *point.code);
        ++m_count;
    }

    bool Empty() const { return m_count == 0; }

    // Calls visit(held) for each point, in the order they were added.
    template <class Visit>
    void ForEach(Visit visit) const {
        Held out;
        m_blocks.ForEach([&](const char* at, const char* const end) {
            while (at < end) {
                const auto present = static_cast<unsigned char>(*at++);
                std::optional<double>* values[] = {&out.n, &out.e, &out.z};
                for (unsigned i = 0; i < 3; ++i) {
                    values[i]->reset();
                    if ((present & (1u << i)) == 0) continue;
                    double value = 0;
                    std::memcpy(&value, at, sizeof value);
                    at += sizeof value;
                    *values[i] = value;
                }
                out.source = static_cast<Source>(present >> 4);
                out.name = CPackedBlocks::GetText(at);
                out.code.reset();
                if ((present & 0x08) != 0) out.code = CPackedBlocks::GetText(at);
                visit(static_cast<const Held&>(out));
            }
        });
    }

    void Clear() {
        m_blocks.Clear();
        m_count = 0;
    }

  private:
    CPackedBlocks m_blocks;
    std::size_t m_count = 0;
};

struct Column {
    std::string_view heading;
    bool alignRight;
};

// The columns of one table and their widths, widened by each row as it arrives, so that rows are
// made once, when they are written, and none of them is held as text.
template <std::size_t N>
class CColumns {
  public:
    using Cells = std::array<CCell, N>;

    explicit CColumns(const std::array<Column, N>& columns) : m_columns(columns) { Reset(); }

    void Widen(const Cells& cells) {
        for (std::size_t c = 0; c < N; ++c) {
            if (cells[c].IsNumber()) {
                m_widest[c].Add(cells[c].Number(), cells[c].Decimals(), m_widths[c]);
            } else {
                m_widths[c] = std::max(m_widths[c], cells[c].Width());
            }
        }
    }

    // A row's cells one by one, as the writers of points and observations give them (the Put of
    // CTableWriter): no cell is made.
    void Text(std::size_t c, std::string_view text) { m_widths[c] = std::max(m_widths[c], TextWidth(text)); }
    void Fixed(std::size_t c, const std::optional<double>& value, int decimals) {
        if (value) m_widest[c].Add(*value, decimals, m_widths[c]);
    }

    // The text of each cell of one row as it is put, then the row written.
    class CRow {
      public:
        CRow(CColumns& columns, CTextOut& out) : m_columns(columns), m_out(out) {}
        void Text(std::size_t c, std::string_view text) {
            if (PrintableAscii(text)) {
                m_texts[c] = text;
                m_widths[c] = text.size();
            } else if (TerminalSafe(text)) {
                m_texts[c] = text;
                m_widths[c] = DisplayWidth(text);
            } else {
                m_escaped[c] = ForTerminal(text);
                m_texts[c] = m_escaped[c];
                m_widths[c] = DisplayWidth(m_texts[c]);
            }
        }
        void Fixed(std::size_t c, const std::optional<double>& value, int decimals) {
            m_texts[c] = value ? CCell::ShownNumber(m_buffers[c], *value, decimals) : std::string_view();
            m_widths[c] = m_texts[c].size();  // a number's text is ASCII
        }
        void Write() { m_columns.Write(m_out, m_texts, m_widths); }

      private:
        CColumns& m_columns;
        CTextOut& m_out;
        char m_buffers[N][kFixedRoom];
        std::array<std::string, N> m_escaped;  // of texts with control characters: rare
        std::array<std::string_view, N> m_texts;
        std::array<std::size_t, N> m_widths;
    };

    // After every row was added to the widths, before any is written.
    void WriteHeading(CTextOut& out) {
        for (std::size_t c = 0; c < N; ++c) m_widest[c].Settle(m_widths[c]);
        std::array<std::string_view, N> headings;
        std::array<std::size_t, N> widths;
        for (std::size_t c = 0; c < N; ++c) {
            headings[c] = m_columns[c].heading;
            widths[c] = DisplayWidth(headings[c]);
        }
        Write(out, headings, widths);
    }

    void WriteRow(CTextOut& out, const Cells& cells) {
        char buffers[N][kFixedRoom];
        std::array<std::string_view, N> texts;
        std::array<std::size_t, N> widths;
        for (std::size_t c = 0; c < N; ++c) {
            texts[c] = cells[c].Shown(buffers[c]);
            // A number's text is ASCII.
            widths[c] = cells[c].IsNumber() ? texts[c].size() : cells[c].Width();
        }
        Write(out, texts, widths);
    }

    void Reset() {
        for (std::size_t c = 0; c < N; ++c) {
            m_widths[c] = DisplayWidth(m_columns[c].heading);
            m_widest[c] = {};
        }
    }

  private:
    // The line written straight into the output, its trailing blanks taken off.
    void Write(CTextOut& out, const std::array<std::string_view, N>& texts,
               const std::array<std::size_t, N>& widths) {
        std::array<std::size_t, N> padding;
        std::size_t size = kIndent.size() + 2 * (N - 1) + 1;
        for (std::size_t c = 0; c < N; ++c) {
            padding[c] = m_widths[c] - widths[c];
            size += padding[c] + texts[c].size();
        }
        // Room past the line for blanks written a run at a time: what lies past the line's end is
        // written over by the next one.
        static constexpr std::size_t kRun = 32;
        static constexpr char kBlanks[kRun + 1] = "                                ";
        char* const start = out.Room(size + kRun);
        char* at = start;
        // Short texts, nearly all of them, copied without a call: a cell's bytes are not read past.
        const auto put = [&at](std::string_view text) {
            const std::size_t n = text.size();
            const char* const from = text.data();
            if (n >= 8 && n <= 16) {
                std::memcpy(at, from, 8);
                std::memcpy(at + n - 8, from + n - 8, 8);
            } else if (n >= 4 && n < 8) {
                std::memcpy(at, from, 4);
                std::memcpy(at + n - 4, from + n - 4, 4);
            } else if (n > 16) {
                std::memcpy(at, from, n);
            } else {
                for (std::size_t i = 0; i < n; ++i) at[i] = from[i];
            }
            at += n;
        };
        const auto blanks = [&at](std::size_t count) {
            if (count <= kRun) {
                std::memcpy(at, kBlanks, kRun);
            } else {
                std::memset(at, ' ', count);
            }
            at += count;
        };
        put(kIndent);
        for (std::size_t c = 0; c < N; ++c) {
            if (c > 0) blanks(2);
            if (m_columns[c].alignRight) blanks(padding[c]);
            put(texts[c]);
            if (!m_columns[c].alignRight) blanks(padding[c]);
        }
        while (at != start && at[-1] == ' ') --at;
        *at++ = '\n';
        out.Advance(at);
    }

    std::array<Column, N> m_columns;
    std::array<std::size_t, N> m_widths{};
    std::array<CWidest, N> m_widest{};
};

// A table of rows held elsewhere: widths from every row, then the rows.
template <std::size_t N, class Rows, class CellsOf>
void WriteTable(std::ostream& out, const std::array<Column, N>& columns, const Rows& rows, CellsOf cellsOf) {
    CColumns<N> table(columns);
    for (const auto& row : rows) table.Widen(cellsOf(row));
    CTextOut text(out);
    table.WriteHeading(text);
    for (const auto& row : rows) table.WriteRow(text, cellsOf(row));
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
// In degrees, after --to-crs into a geographic system: latitude and longitude for N and E.
constexpr std::array<Column, 9> Geographic(std::array<Column, 9> columns) {
    columns[2] = {"Latitude [°]", true};
    columns[3] = {"Longitude [°]", true};
    return columns;
}
constexpr std::array<Column, 9> kGeographicColumns = Geographic(kPlaneColumns);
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
// The raw misclosures, then the linear one after the angular balance, which the precision is of,
// each beside its tolerance.
constexpr std::array<Column, 13> kTraverseColumns = {{{"Stations", false},
                                                      {"Closure", false},
                                                      {"Length [m]", true},
                                                      {"Angular [\"]", true},
                                                      {"Tolerance [\"]", true},
                                                      {"dE [m]", true},
                                                      {"dN [m]", true},
                                                      {"Linear [m]", true},
                                                      {"Balanced [m]", true},
                                                      {"Precision", true},
                                                      {"Tolerance", true},
                                                      {"Within", false},
                                                      {"Adjusted", false}}};
constexpr std::array<Column, 9> kCheckColumns = {{{"Station", false},
                                                  {"Target", false},
                                                  {"First from", false},
                                                  {"dE [m]", true},
                                                  {"dN [m]", true},
                                                  {"dH [m]", true},
                                                  {"dHz [m]", true},
                                                  {"Line", true},
                                                  {"", false}}};
constexpr std::array<Column, 10> kOrientationColumns = {{{"Set-up", true},
                                                         {"Station", false},
                                                         {"Target", false},
                                                         {"Orientation [°]", true},
                                                         {"Deviation [\"]", true},
                                                         {"Across [mm]", true},
                                                         {"Distance [m]", true},
                                                         {"Weight", true},
                                                         {"Line", true},
                                                         {"", false}}};
constexpr std::array<Column, 5> kFacesColumns = {{{"Set-up", true},
                                                  {"Station", false},
                                                  {"Both faces", true},
                                                  {"Collimation [\"]", true},
                                                  {"Index [\"]", true}}};

// A signed value to a tenth; one that rounds to nothing is 0.0, never -0.0.
std::string Tenths(double value) { return FormatFixed(std::fabs(value) < 0.05 ? 0.0 : value, 1); }

CCell LineCell(const std::optional<std::int64_t>& line) {
    return line ? CCell::Made(std::to_string(*line)) : CCell::Text("");
}

// --adjust lsq: the unknown points with their precision, and each observation's residual.
constexpr std::array<Column, 10> kAdjustedColumns = {{{"Name", false},
                                                      {"N [m]", true},
                                                      {"E [m]", true},
                                                      {"H [m]", true},
                                                      {"sN [mm]", true},
                                                      {"sE [mm]", true},
                                                      {"sH [mm]", true},
                                                      {"Major [mm]", true},
                                                      {"Minor [mm]", true},
                                                      {"Bearing [°]", true}}};
constexpr std::array<Column, 9> kResidualColumns = {{{"Line", true},
                                                     {"Station", false},
                                                     {"Target", false},
                                                     {"Kind", false},
                                                     {"Residual", true},
                                                     {"Sigma", true},
                                                     {"r", true},
                                                     {"w", true},
                                                     {"", false}}};

class CTableWriter final : public ISurveyWriter {
  public:
    CTableWriter(std::ostream& out, const std::optional<CoordinateSystem>& crs)
        : m_out(out),
          m_headings(Headings(crs)),
          m_columns(ColumnsFor(crs, m_headings)),
          m_horizontalDecimals(crs && crs->geographic ? kDegreeDecimals : kLengthDecimals),
          m_pointColumns(First<6>(m_columns)),
          m_stationColumns(m_columns) {}

    void BeginFile(const FileInfo& file) override {
        if (m_anyFile) m_out << '\n';
        m_anyFile = true;
        m_out << ForTerminal(file.name) << '\n';
    }
    void Point(const SurveyPoint& point) override {
        m_points.Add(point);
        PutPlaced(point, m_pointColumns);
    }
    void Station(const SurveyStation& station) override {
        m_stations.push_back(station);
        PutStation(station, m_stationColumns);
    }
    void Observation(const SurveyObservation& observation) override {
        m_observations.Add(observation);
        PutObservation(observation, m_observationColumns);
    }
    void Error(const FileError& error) override { m_errors.push_back(error); }
    void Warning(const FileWarning& warning) override { m_warnings.push_back(warning); }

    void EndFile(const FileInfo& file) override {
        WriteUnits(file.units);
        if (m_points.Empty() && m_stations.empty() && m_observations.Empty() && m_errors.empty()) {
            m_out << "  nothing imported\n";
        }
        if (file.computation) WriteReading(file.computation->reading);
        if (!m_points.Empty()) {
            m_out << "  Points\n";
            CTextOut text(m_out);
            m_pointColumns.WriteHeading(text);
            m_points.ForEach([&](const CPointStore::Held& p) {
                CColumns<6>::CRow row(m_pointColumns, text);
                PutPlaced(p, row);
                row.Write();
            });
        }
        if (!m_stations.empty()) {
            m_out << "  Stations\n";
            CTextOut text(m_out);
            m_stationColumns.WriteHeading(text);
            for (const SurveyStation& s : m_stations) {
                CColumns<9>::CRow row(m_stationColumns, text);
                PutStation(s, row);
                row.Write();
            }
        }
        if (!m_observations.Empty()) {
            m_out << "  Observations\n";
            CTextOut text(m_out);
            m_observationColumns.WriteHeading(text);
            m_observations.ForEach([&](const SurveyObservation& o) {
                CColumns<7>::CRow row(m_observationColumns, text);
                PutObservation(o, row);
                row.Write();
            });
        }
        if (file.computation) WriteComputation(file.computation->outcome);
        if (file.computation && file.computation->network) WriteAdjustment(*file.computation->network);
        WriteMessages("Errors", m_errors);
        WriteMessages("Warnings", m_warnings);
        m_points.Clear();
        m_stations = {};
        m_observations.Clear();
        m_errors = {};
        m_warnings = {};
        m_pointColumns.Reset();
        m_stationColumns.Reset();
        m_observationColumns.Reset();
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

    // The cells of a row, handed to `put` one by one as put.Text(column, text) and
    // put.Fixed(column, value, decimals): the columns, to widen them, or a row, to write it.
    // Name, code, position and where it came from: the first columns of points and stations.
    template <class Item, class Put>
    void PutPlaced(const Item& item, Put& put) const {
        put.Text(0, item.name);
        put.Text(1, item.code ? std::string_view(*item.code) : "");
        put.Fixed(2, item.n, m_horizontalDecimals);
        put.Fixed(3, item.e, m_horizontalDecimals);
        put.Fixed(4, item.z, kLengthDecimals);
        put.Text(5, item.n && item.e ? coordinates::NameOf(item.source) : "");
    }
    template <class Put>
    void PutStation(const SurveyStation& s, Put& put) const {
        PutPlaced(s, put);
        put.Fixed(6, s.instrumentHeight, kLengthDecimals);
        put.Fixed(7, s.pressure, kMeteoDecimals);
        put.Fixed(8, s.temperature, kMeteoDecimals);
    }
    // An observation names its station by number: the station is already in the table.
    template <class Put>
    void PutObservation(const SurveyObservation& o, Put& put) const {
        put.Text(0, o.station && *o.station < m_stations.size()
                        ? std::string_view(m_stations[*o.station].name)
                        : "-");
        put.Text(1, o.target);
        put.Text(2, o.code ? std::string_view(*o.code) : "");
        put.Fixed(3, o.firstAngle, kAngleDecimals);
        put.Fixed(4, o.secondAngle, kAngleDecimals);
        put.Fixed(5, o.firstDistance, kLengthDecimals);
        put.Fixed(6, o.secondDistance, kLengthDecimals);
    }

    void WriteReading(const coordinates::Reading& reading) {
        m_out << "  Observations read as: " << coordinates::Describe(reading) << "; reflector height ";
        if (reading.targetHeight) {
            m_out << FormatFixed(*reading.targetHeight, kLengthDecimals) << " m";
        } else {
            m_out << "not given (--target-height)";
        }
        WriteCorrections(reading);
    }

    void WriteComputation(const coordinates::FileOutcome& outcome) {
        if (!outcome.traverses.empty()) {
            m_out << "  Traverses\n";
            WriteTable(m_out, kTraverseColumns, outcome.traverses, [](const coordinates::Traverse& t) {
                std::string stations;
                for (const std::string& station : t.stations)
                    stations += (stations.empty() ? "" : " ") + station;
                const auto seconds = [](const std::optional<double>& degrees) {
                    return CCell::Fixed(degrees ? std::optional(*degrees * 3600) : std::nullopt,
                                        kSecondDecimals);
                };
                return std::array<CCell, 13>{CCell::Made(std::move(stations)),
                                             CCell::Text(coordinates::NameOf(t.closure)),
                                             CCell::Made(FormatFixed(t.length, kLengthDecimals)),
                                             seconds(t.angular),
                                             seconds(t.angularTolerance),
                                             CCell::Fixed(t.de, kLengthDecimals),
                                             CCell::Fixed(t.dn, kLengthDecimals),
                                             CCell::Fixed(t.total, kLengthDecimals),
                                             CCell::Fixed(t.balancedTotal, kLengthDecimals),
                                             t.precision ? CCell::Made("1 : " + FormatFixed(*t.precision, 0))
                                                         : CCell::Text(t.balancedTotal ? "exact" : ""),
                                             t.precisionTolerance
                                                 ? CCell::Made("1 : " + FormatFixed(*t.precisionTolerance, 0))
                                                 : CCell::Text(""),
                                             CCell::Text(!t.within   ? ""
                                                         : *t.within ? "yes"
                                                                     : "no"),
                                             CCell::Text(t.adjusted ? "compass" : "")};
            });
            for (const coordinates::Traverse& t : outcome.traverses) {
                if (t.likelyBlunder.empty()) continue;
                m_out << "    " << t.stations.front() << " to " << t.stations.back() << ": "
                      << t.likelyBlunder << "\n";
            }
        }
        if (!outcome.checks.empty()) {
            m_out << "  Checks: a place seen again, this sight's position minus the first\n";
            WriteTable(m_out, kCheckColumns, outcome.checks, [](const coordinates::Check& c) {
                return std::array<CCell, 9>{CCell::Text(c.station),
                                            CCell::Text(c.target),
                                            CCell::Text(c.known ? "file" : "observation"),
                                            CCell::Fixed(c.de, kLengthDecimals),
                                            CCell::Fixed(c.dn, kLengthDecimals),
                                            CCell::Fixed(c.dh, kLengthDecimals),
                                            CCell::Fixed(c.dHorizontal, kLengthDecimals),
                                            LineCell(c.line),
                                            CCell::Text(c.beyond ? "beyond tolerance" : "")};
            });
        }
        WriteSetUps(outcome);
    }

    // Each set-up's orientation on its sights to places with a position, and its faces.
    void WriteSetUps(const coordinates::FileOutcome& outcome) {
        if (!outcome.orientations.empty()) {
            m_out
                << "  Orientations: each sight's bearing minus its circle reading, against the set-up's mean "
                   "(weighted by distance)\n";
            WriteTable(m_out, kOrientationColumns, outcome.orientations,
                       [](const coordinates::Orientation& o) {
                           return std::array<CCell, 10>{CCell::Made(std::to_string(o.setUp + 1)),
                                                        CCell::Text(o.station),
                                                        CCell::Text(o.target),
                                                        CCell::Made(FormatFixed(o.angle, kAngleDecimals)),
                                                        CCell::Made(Tenths(o.deviation * 3600)),
                                                        CCell::Made(Tenths(coordinates::Across(o) * 1000)),
                                                        CCell::Made(FormatFixed(o.distance, kLengthDecimals)),
                                                        CCell::Made(FormatFixed(o.weight, 3)),
                                                        LineCell(o.line),
                                                        CCell::Text(o.beyond       ? "beyond tolerance"
                                                                    : o.weight > 0 ? ""
                                                                                   : "not in the mean")};
                       });
        }
        if (!outcome.faces.empty()) {
            m_out << "  Faces: collimation and index error from the targets sighted in both faces\n";
            WriteTable(m_out, kFacesColumns, outcome.faces, [](const coordinates::Faces& f) {
                const auto seconds = [](const std::optional<double>& degrees) {
                    return CCell::Fixed(degrees ? std::optional(*degrees * 3600) : std::nullopt,
                                        kSecondDecimals);
                };
                return std::array<CCell, 5>{CCell::Made(std::to_string(f.setUp + 1)), CCell::Text(f.station),
                                            CCell::Made(std::to_string(f.targets)), seconds(f.collimation),
                                            seconds(f.indexError)};
            });
        }
    }

    // The corrections the observations were given, ending the reading's line.
    void WriteCorrections(const coordinates::Reading& reading) {
        m_out << "; refraction ";
        if (reading.refraction) {
            m_out << "k " << FormatFixed(*reading.refraction, 2) << ", R 6371 km";
        } else {
            m_out << "off";
        }
        m_out << "; grid scale " << FormatFixed(reading.scale, 8) << " ("
              << FormatFixed((reading.scale - 1) * 1e6, 1) << " ppm";
        if (reading.grid) {
            const coordinates::GridReduction& grid = *reading.grid;
            m_out << ": projection " << FormatFixed(grid.projection, 8) << ", to the ellipsoid "
                  << FormatFixed((grid.HeightFactor() - 1) * 1e6, 1) << " ppm from h "
                  << FormatFixed(grid.EllipsoidalHeight(), 1) << " m = H " << FormatFixed(grid.height, 1)
                  << " m + N " << FormatFixed(grid.geoid.separation, 1) << " m (" << grid.geoid.source << ")";
        }
        m_out << ")";
        if (reading.atmosphere) m_out << "; atmosphere on raw distances";
        m_out << '\n';
    }

    // `defect`: what a free network's datum leaves undetermined, not counted among the unknowns.
    void WriteStatistics(const char* title, const coordinates::Statistics& s,
                         const coordinates::Snooping& snooping, std::size_t defect = 0) {
        m_out << kIndent << title << ": " << s.observations << " observations, " << s.unknowns << " unknowns";
        if (defect > 0) m_out << " (" << s.unknowns + defect << " less the datum's " << defect << ")";
        m_out << ", " << s.redundancy << " redundant; ";
        if (s.redundancy == 0) {
            m_out << "nothing to test\n";
            return;
        }
        m_out << "sigma0 " << FormatFixed(s.sigma0, 2) << " (a priori 1); global test vTPv "
              << FormatFixed(s.chi2, 1) << (s.globalPassed ? " <= " : " > ") << "chi2 "
              << FormatFixed(s.chi2Limit, 1) << " at " << FormatFixed(snooping.globalLevel * 100, 0)
              << " %: " << (s.globalPassed ? "passed" : "failed") << '\n';
    }

    void WriteAdjustment(const coordinates::NetworkAdjustment& adjustment) {
        m_out << "  Adjustment: least squares, "
              << (adjustment.free ? coordinates::Describe(*adjustment.free)
                                  : std::string("points of known position held fixed"))
              << ", " << coordinates::Describe(adjustment.instrument) << ", standard deviations a priori\n";
        const auto& free = adjustment.free;
        WriteStatistics("Plan", adjustment.plan, adjustment.snooping, free ? free->defect : 0);
        if (adjustment.heights)
            WriteStatistics("Heights", *adjustment.heights, adjustment.snooping,
                            free ? free->heightDefect : 0);
        m_out << kIndent << "Worst w: ";
        if (adjustment.worst) {
            const coordinates::Residual& worst = adjustment.residuals[*adjustment.worst];
            m_out << FormatFixed(*worst.w, 2) << ", the " << coordinates::NameOf(worst.kind) << " of "
                  << ForTerminal(adjustment.worstLabel) << "; "
                  << (adjustment.blunder ? "a blunder: |w| > " : "no blunder: |w| <= ")
                  << FormatFixed(adjustment.snooping.critical, 2) << " (Baarda, 0.1 % two-sided)\n";
        } else {
            m_out << "none: no observation is checked by another\n";
        }
        const auto millimetres = [](double metres) { return CCell::Made(FormatFixed(metres * 1000, 1)); };
        m_out << "  Adjusted positions: standard deviations and the standard error ellipse\n";
        // The positions in the output's system, as the points'; the deviations stay millimetres.
        std::array<Column, 10> adjustedColumns = kAdjustedColumns;
        for (std::size_t c = 0; c < 3; ++c) adjustedColumns[1 + c] = m_columns[2 + c];
        WriteTable(m_out, adjustedColumns, adjustment.points, [&](const coordinates::AdjustedPoint& p) {
            const bool plan = p.plan;
            return std::array<CCell, 10>{CCell::Text(p.name),
                                         CCell::Made(FormatFixed(p.n, m_horizontalDecimals)),
                                         CCell::Made(FormatFixed(p.e, m_horizontalDecimals)),
                                         CCell::Fixed(p.h, kLengthDecimals),
                                         plan ? millimetres(p.sigmaN) : CCell::Text("fixed"),
                                         plan ? millimetres(p.sigmaE) : CCell::Text("fixed"),
                                         p.sigmaH ? millimetres(*p.sigmaH) : CCell::Text(""),
                                         plan ? millimetres(p.major) : CCell::Text(""),
                                         plan ? millimetres(p.minor) : CCell::Text(""),
                                         plan ? CCell::Made(FormatFixed(p.bearing, 1)) : CCell::Text("")};
        });
        m_out << "  Residuals: adjusted minus observed, r its redundancy number, w Baarda's\n";
        WriteTable(m_out, kResidualColumns, adjustment.residuals, [&](const coordinates::Residual& r) {
            const bool flagged =
                adjustment.blunder && adjustment.worst && &r == &adjustment.residuals[*adjustment.worst];
            const bool angle = r.kind == coordinates::ObservationKind::Direction;
            const auto valued = [&](double value) {
                return CCell::Made(angle ? FormatFixed(value, 1) + "\""
                                         : FormatFixed(value * 1000, 1) + " mm");
            };
            return std::array<CCell, 9>{r.line ? CCell::Made(std::to_string(*r.line)) : CCell::Text(""),
                                        CCell::Text(r.station),
                                        CCell::Text(r.target),
                                        CCell::Text(coordinates::NameOf(r.kind)),
                                        valued(r.residual),
                                        valued(r.sigma),
                                        CCell::Made(FormatFixed(r.redundancy, 2)),
                                        r.w ? CCell::Made(FormatFixed(*r.w, 2)) : CCell::Text(""),
                                        CCell::Text(flagged ? "blunder" : "")};
        });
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

    // Positions in a system of other units than metres (feet): its symbol in the headings.
    static std::array<std::string, 3> Headings(const std::optional<CoordinateSystem>& crs) {
        if (!crs || crs->geographic || crs->unitSymbol == "m") return {};
        return {"N [" + crs->unitSymbol + "]", "E [" + crs->unitSymbol + "]", "H [" + crs->unitSymbol + "]"};
    }
    static std::array<Column, 9> ColumnsFor(const std::optional<CoordinateSystem>& crs,
                                            const std::array<std::string, 3>& headings) {
        if (crs && crs->geographic) return kGeographicColumns;
        std::array<Column, 9> columns = kPlaneColumns;
        if (headings[0].empty()) return columns;
        // N, E and H; the instrument height stays the survey's own, in metres.
        for (std::size_t c = 0; c < headings.size(); ++c) columns[2 + c].heading = headings[c];
        return columns;
    }

    std::ostream& m_out;
    const std::array<std::string, 3> m_headings;
    const std::array<Column, 9> m_columns;
    const int m_horizontalDecimals;
    bool m_anyFile = false;
    CPointStore m_points;
    std::vector<SurveyStation> m_stations;
    CObservationStore m_observations;
    std::vector<FileError> m_errors;
    std::vector<FileWarning> m_warnings;
    CColumns<6> m_pointColumns;
    CColumns<9> m_stationColumns;
    CColumns<7> m_observationColumns{kObservationColumns};
};

}  // namespace

FormatRow TableFormat() {
    return {"table", "a readable table per file", kWholeSurvey, SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                const auto& crs = setup.options.crs;
                return std::make_unique<CTableWriter>(*setup.sink.stream, crs);
            }};
}

}  // namespace tsimport

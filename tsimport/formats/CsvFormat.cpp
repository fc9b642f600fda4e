// CSV: one table, written row by row as the records arrive. By default the points and stations
// together, told apart by `kind`; with --layer, one layer alone with exactly its own columns.
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "tsimport/formats/Format.h"
#include "tsimport/survey/FieldNames.h"
#include "tsimport/survey/Numbers.h"
#include "tsimport/sys/Error.h"

namespace tsimport {

namespace {

// `text` as one field: quoted when it holds a separator, a quote or a line end.
void AppendField(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string CsvField(std::string_view text) {
    std::string field;
    AppendField(field, text);
    return field;
}

// Each row is made in one buffer and written in one call: a survey's computed positions are as
// many rows as it has observations.
class CCsvWriter final : public ISurveyWriter {
  public:
    CCsvWriter(std::ostream& out, std::optional<Layer> layer) : m_out(out), m_layer(layer) {
        using namespace field;
        if (!m_layer) {
            Header({kFile, kKind, kName, kCode, kN, kE, kZ, kSource, kInstrumentHeight, kPressure,
                    kTemperature});
            return;
        }
        switch (*m_layer) {
            case Layer::Points:
                Header({kFile, kName, kCode, kN, kE, kZ, kSource});
                break;
            case Layer::Stations:
                Header(
                    {kFile, kName, kCode, kN, kE, kZ, kSource, kInstrumentHeight, kPressure, kTemperature});
                break;
            case Layer::Observations:
                Header({kFile, kStation, kTarget, kCode, kFirstAngle, kSecondAngle, kFirstDistance,
                        kSecondDistance});
                break;
            case Layer::Errors:
                Header({kFile, kLine, kMessage});
                break;
            case Layer::Warnings:
                Header({kFile, kLine, kKind, kMessage});
                break;
            case Layer::Traverses:
                throw CError(ExitStatus::Usage, "csv has no layer traverses; the table and json list them");
        }
    }

    void BeginFile(const FileInfo& file) override {
        m_file = CsvField(file.name);
        m_station.clear();
    }

    void Point(const SurveyPoint& p) override {
        if (m_layer && *m_layer != Layer::Points) return;
        Head(m_layer ? nullptr : "point", p.name, p.code);
        Values({p.n, p.e, p.z});
        SourceOf(p);
        m_row += m_layer ? "\n" : ",,,\n";
        WriteRow();
    }

    void Station(const SurveyStation& s) override {
        m_station = CsvField(s.name);
        if (m_layer && *m_layer != Layer::Stations) return;
        Head(m_layer ? nullptr : "station", s.name, s.code);
        Values({s.n, s.e, s.z});
        SourceOf(s);
        Values({s.instrumentHeight, s.pressure, s.temperature});
        m_row += '\n';
        WriteRow();
    }

    void Observation(const SurveyObservation& o) override {
        if (m_layer != Layer::Observations) return;
        // The latest station is the observation's own; one before any station has none.
        m_row.append(m_file).append(",");
        if (o.station) m_row.append(m_station);
        m_row += ',';
        AppendField(m_row, o.target);
        m_row += ',';
        if (o.code) AppendField(m_row, *o.code);
        Values({o.firstAngle, o.secondAngle, o.firstDistance, o.secondDistance});
        m_row += '\n';
        WriteRow();
    }

    void Error(const FileError& error) override {
        if (m_layer != Layer::Errors) return;
        m_out << m_file << ',';
        if (error.line) m_out << *error.line;
        m_out << ',' << CsvField(error.message) << '\n';
    }

    void Warning(const FileWarning& warning) override {
        if (m_layer != Layer::Warnings) return;
        m_out << m_file << ',';
        if (warning.line) m_out << *warning.line;
        m_out << ',' << NameOf(warning.kind) << ',' << CsvField(warning.message) << '\n';
    }

  private:
    void Header(std::initializer_list<const char*> names) {
        const char* separator = "";
        for (const char* name : names) {
            m_out << separator << name;
            separator = ",";
        }
        m_out << '\n';
    }

    // The file, the kind (unless a layer is chosen), the name and the code.
    void Head(const char* kind, const std::string& name, const std::optional<std::string>& code) {
        m_row.append(m_file).append(",");
        if (kind) m_row.append(kind).append(",");
        AppendField(m_row, name);
        m_row += ',';
        if (code) AppendField(m_row, *code);
    }

    // Where the position came from; empty without one.
    template <class Item>
    void SourceOf(const Item& item) {
        m_row += ',';
        if (item.n && item.e) m_row.append(coordinates::NameOf(item.source));
    }

    void Values(std::initializer_list<std::optional<double>> values) {
        for (const auto& value : values) {
            m_row += ',';
            if (value) AppendShortest(m_row, *value);
        }
    }

    void WriteRow() {
        m_out.write(m_row.data(), static_cast<std::streamsize>(m_row.size()));
        m_row.clear();
    }

    std::ostream& m_out;
    const std::optional<Layer> m_layer;
    std::string m_file;
    std::string m_station;  // the latest station of the file, as a field
    std::string m_row;      // the row being made
};

}  // namespace

FormatRow CsvFormat() {
    return {"csv",
            "one row per point and station; --layer for points, stations, observations or errors alone",
            Need::Points | Need::Stations,
            SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CCsvWriter>(*setup.sink.stream, setup.options.layer);
            },
            true};
}

}  // namespace tsimport

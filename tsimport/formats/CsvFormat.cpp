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

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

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
        m_out << (m_layer ? "\n" : ",,,\n");
    }

    void Station(const SurveyStation& s) override {
        m_station = CsvField(s.name);
        if (m_layer && *m_layer != Layer::Stations) return;
        Head(m_layer ? nullptr : "station", s.name, s.code);
        Values({s.n, s.e, s.z});
        SourceOf(s);
        Values({s.instrumentHeight, s.pressure, s.temperature});
        m_out << '\n';
    }

    void Observation(const SurveyObservation& o) override {
        if (m_layer != Layer::Observations) return;
        // The latest station is the observation's own; one before any station has none.
        m_out << m_file << ',' << (o.station ? m_station : std::string()) << ',' << CsvField(o.target) << ',';
        if (o.code) m_out << CsvField(*o.code);
        Values({o.firstAngle, o.secondAngle, o.firstDistance, o.secondDistance});
        m_out << '\n';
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
        m_out << m_file << ',';
        if (kind) m_out << kind << ',';
        m_out << CsvField(name) << ',';
        if (code) m_out << CsvField(*code);
    }

    // Where the position came from; empty without one.
    template <class Item>
    void SourceOf(const Item& item) {
        m_out << ',';
        if (item.n && item.e) m_out << coordinates::NameOf(item.source);
    }

    void Values(std::initializer_list<std::optional<double>> values) {
        for (const auto& value : values) {
            m_out << ',';
            if (value) m_out << FormatShortest(*value);
        }
    }

    std::ostream& m_out;
    const std::optional<Layer> m_layer;
    std::string m_file;
    std::string m_station;  // the latest station of the file, as a field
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

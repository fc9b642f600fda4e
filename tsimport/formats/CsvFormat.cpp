// CSV: one row per point and station, written as each arrives.
#include <memory>
#include <ostream>
#include <string>

#include "tsimport/Numbers.h"
#include "tsimport/formats/Format.h"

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
    explicit CCsvWriter(std::ostream& out) : m_out(out) {
        m_out << "file,kind,name,code,n,e,z,instrument_height,pressure,temperature\n";
    }

    void BeginFile(const FileInfo& file) override { m_file = CsvField(file.name); }

    void Point(const SurveyPoint& p) override {
        Head("point", p.name, p.code);
        Values({p.n, p.e, p.z});
        m_out << ",,,\n";
    }

    void Station(const SurveyStation& s) override {
        Head("station", s.name, s.code);
        Values({s.n, s.e, s.z, s.instrumentHeight, s.pressure, s.temperature});
        m_out << '\n';
    }

  private:
    void Head(const char* kind, const std::string& name, const std::optional<std::string>& code) {
        m_out << m_file << ',' << kind << ',' << CsvField(name) << ',';
        if (code) m_out << CsvField(*code);
    }

    void Values(std::initializer_list<std::optional<double>> values) {
        for (const auto& value : values) {
            m_out << ',';
            if (value) m_out << FormatShortest(*value);
        }
    }

    std::ostream& m_out;
    std::string m_file;
};

}  // namespace

FormatRow CsvFormat() {
    return {"csv", "one row per point and station", Need::Points | Need::Stations, SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CCsvWriter>(*setup.sink.stream);
            }};
}

}  // namespace tsimport

// HTML: the survey report, one page that opens in a browser with nothing beside it: the plan,
// tables of every record and the errors. Each file is kept until it ends, since its plan needs all
// of it, and reduced then to the report's columns.
#include <memory>
#include <ostream>

#include "tsimport/formats/Format.h"
#include "tsimport/report/ReportPage.h"

namespace tsimport {

namespace {

class CHtmlWriter final : public ISurveyWriter {
  public:
    explicit CHtmlWriter(std::ostream& out) : m_out(out) {}

    void BeginFile(const FileInfo& file) override {
        m_file = {};
        m_file.name = file.name;
    }
    void Point(const SurveyPoint& point) override { m_file.points.push_back(point); }
    void Station(const SurveyStation& station) override { m_file.stations.push_back(station); }
    void Observation(const SurveyObservation& observation) override {
        m_file.observations.push_back(observation);
    }
    void Error(const FileError& error) override { m_file.errors.push_back(error); }
    void EndFile(const FileInfo& file) override {
        m_data.AddFile(m_file, file);
        m_file = {};
    }
    void Finish() override { report::WritePage(m_data, m_out); }

  private:
    std::ostream& m_out;
    SurveyFile m_file;  // the file being read
    report::CReportData m_data;
};

}  // namespace

FormatRow HtmlFormat() {
    return {"html", "a report to open in a browser: the plan, tables of every record, the errors",
            kWholeSurvey, SinkKind::Stream, [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CHtmlWriter>(*setup.sink.stream);
            }};
}

}  // namespace tsimport

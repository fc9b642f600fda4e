// HTML: the survey report, one page that opens in a browser with nothing beside it: the plan,
// tables of every record and the errors. Each file is kept until it ends, since its plan needs all
// of it, and reduced then to the report's columns.
#include <memory>
#include <ostream>

#include "tsimport/formats/Format.h"
#include "tsimport/formats/WholeFileWriter.h"
#include "tsimport/report/ReportPage.h"

namespace tsimport {

namespace {

class CHtmlWriter final : public CWholeFileWriter {
  public:
    explicit CHtmlWriter(std::ostream& out) : m_out(out) {}

    void Finish() override { report::WritePage(m_data, m_out); }

  private:
    void FileRead(const SurveyFile& file, const FileInfo& info) override { m_data.AddFile(file, info); }

    std::ostream& m_out;
    report::CReportData m_data;
};

}  // namespace

FormatRow HtmlFormat() {
    return {"html",
            "a report to open in a browser: the plan, tables of every record, the errors",
            kWholeSurvey,
            SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CHtmlWriter>(*setup.sink.stream);
            },
            {},
            // Its plan and columns are in metres, as the SVG plan is.
            true};
}

}  // namespace tsimport

// SVG: the plan view (tsimport/plan). A plan needs a whole file, and the drawing's size depends on
// every file, so each file is kept until it ends and reduced then to what its plan shows; the
// panels are laid out and written at the end.
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "tsimport/formats/Format.h"
#include "tsimport/formats/WholeFileWriter.h"
#include "tsimport/plan/Plan.h"

namespace tsimport {

namespace {

class CSvgWriter final : public CWholeFileWriter {
  public:
    explicit CSvgWriter(std::ostream& out) : m_out(out) {}

    void Finish() override { plan::WriteSvg(plan::LayOut(std::move(m_plans)), m_out); }

  private:
    void FileRead(const SurveyFile& file, const FileInfo& /*info*/) override {
        m_plans.push_back(plan::PlanOf(file));
    }

    std::ostream& m_out;
    std::vector<plan::FilePlan> m_plans;
};

}  // namespace

FormatRow SvgFormat() {
    return {"svg",
            "a plan view: one panel per file, with scale bar, north arrow and legend",
            Need::Points | Need::Stations | Need::Observations,
            SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CSvgWriter>(*setup.sink.stream);
            },
            {},
            true};
}

}  // namespace tsimport

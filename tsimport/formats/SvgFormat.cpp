// SVG: the plan view (tsimport/plan). Each file is reduced to what its plan shows as its records
// arrive; the drawing's size depends on every file, so the panels are laid out and written at the end.
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "tsimport/formats/Format.h"
#include "tsimport/plan/Plan.h"

namespace tsimport {

namespace {

class CSvgWriter final : public ISurveyWriter {
  public:
    explicit CSvgWriter(std::ostream& out) : m_out(out) {}

    void BeginFile(const FileInfo& file) override { m_file.emplace(file.name); }
    void Point(const SurveyPoint& point) override { m_file->Point(point); }
    void Station(const SurveyStation& station) override { m_file->Station(station); }
    void Observation(const SurveyObservation& observation) override { m_file->Observation(observation); }
    void EndFile(const FileInfo& /*file*/) override {
        m_plans.push_back(m_file->Finish());
        m_file.reset();
    }
    void Finish() override { plan::WriteSvg(plan::LayOut(std::move(m_plans)), m_out); }

  private:
    std::ostream& m_out;
    std::optional<plan::CPlanBuilder> m_file;  // the file being read
    std::vector<plan::FilePlan> m_plans;
};

}  // namespace

FormatRow SvgFormat() {
    return {"svg", "a plan view: one panel per file, with scale bar, north arrow and legend",
            Need::Points | Need::Stations | Need::Observations, SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CSvgWriter>(*setup.sink.stream);
            }};
}

}  // namespace tsimport

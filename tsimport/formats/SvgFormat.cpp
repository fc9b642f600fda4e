// SVG: the plan view (tsimport/plan). A plan needs a whole file, and the drawing's size depends on
// every file, so each file is kept until it ends and reduced then to what its plan shows; the
// panels are laid out and written at the end.
#include <memory>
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

    void BeginFile(const FileInfo& file) override {
        m_file = {};
        m_file.name = file.name;
    }
    void Point(const SurveyPoint& point) override { m_file.points.push_back(point); }
    void Station(const SurveyStation& station) override { m_file.stations.push_back(station); }
    void Observation(const SurveyObservation& observation) override {
        m_file.observations.push_back(observation);
    }
    void EndFile(const FileInfo& /*file*/) override {
        m_plans.push_back(plan::PlanOf(m_file));
        m_file = {};
    }
    void Finish() override { plan::WriteSvg(plan::LayOut(std::move(m_plans)), m_out); }

  private:
    std::ostream& m_out;
    SurveyFile m_file;  // the file being read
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

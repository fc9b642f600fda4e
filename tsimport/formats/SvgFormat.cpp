// SVG: the plan view (tsimport/plan). The drawing's size depends on every file, so the panels are
// laid out and written at the end; until then each file keeps only what its plan draws, gathered
// as its records arrive.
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

    void BeginFile(const FileInfo& file) override { m_builder.BeginFile(file.name); }
    void Point(const SurveyPoint& point) override { m_builder.Point(point); }
    void Station(const SurveyStation& station) override { m_builder.Station(station); }
    void Observation(const SurveyObservation& observation) override { m_builder.Observation(observation); }
    void EndFile(const FileInfo& /*file*/) override { m_plans.push_back(m_builder.EndFile()); }
    void Finish() override { plan::WriteSvg(plan::LayOut(std::move(m_plans)), m_out); }

  private:
    std::ostream& m_out;
    plan::CPlanBuilder m_builder;
    std::vector<plan::CFilePlan> m_plans;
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

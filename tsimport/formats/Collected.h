#pragma once
// A writer that keeps the whole survey and renders it at the end.
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "tsimport/formats/Format.h"

namespace tsimport {

class CCollectingWriter final : public ISurveyWriter {
  public:
    using Render = std::function<std::string(const Survey& survey)>;
    CCollectingWriter(std::ostream& out, Render render) : m_out(out), m_render(std::move(render)) {}

    void BeginFile(const FileInfo& file) override { m_survey.files.emplace_back().name = file.name; }
    void Point(const SurveyPoint& point) override { m_survey.files.back().points.push_back(point); }
    void Station(const SurveyStation& station) override { m_survey.files.back().stations.push_back(station); }
    void Observation(const SurveyObservation& observation) override {
        m_survey.files.back().observations.push_back(observation);
    }
    void Error(const FileError& error) override { m_survey.files.back().errors.push_back(error); }
    void Finish() override { m_out << m_render(m_survey); }

  private:
    std::ostream& m_out;
    Render m_render;
    Survey m_survey;
};

}  // namespace tsimport

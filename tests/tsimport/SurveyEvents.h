#pragma once
// A whole survey held in memory, as the tests write it down: handed to a writer in the order of
// an import, or rebuilt from what an import target hands over.
#include <string>
#include <vector>

#include "tsimport/survey/Writer.h"

namespace tests {

using tsimport::Survey;
using tsimport::SurveyFile;

// Points first, then each station followed by its observations, errors last, then Finish.
inline void Replay(const Survey& survey, tsimport::ISurveyWriter& writer) {
    for (const SurveyFile& file : survey.files) {
        tsimport::FileInfo info;
        info.name = file.name;
        writer.BeginFile(info);
        for (const auto& point : file.points) writer.Point(point);
        std::size_t next = 0;
        auto observationsOf = [&](std::optional<std::size_t> station) {
            while (next < file.observations.size() && file.observations[next].station == station) {
                writer.Observation(file.observations[next++]);
            }
        };
        observationsOf(std::nullopt);
        for (std::size_t i = 0; i < file.stations.size(); ++i) {
            writer.Station(file.stations[i]);
            observationsOf(i);
        }
        for (const auto& error : file.errors) writer.Error(error);
        writer.EndFile(info);
    }
    writer.Finish();
}

// Rebuilds the survey from a writer's calls, and the order of those calls.
class CSurveyRecorder final : public tsimport::ISurveyWriter {
  public:
    void BeginFile(const tsimport::FileInfo& file) override {
        survey.files.emplace_back().name = file.name;
        calls += "B";
    }
    void Point(const tsimport::SurveyPoint& point) override {
        survey.files.back().points.push_back(point);
        calls += "P";
    }
    void Station(const tsimport::SurveyStation& station) override {
        survey.files.back().stations.push_back(station);
        calls += "S";
    }
    void Observation(const tsimport::SurveyObservation& observation) override {
        survey.files.back().observations.push_back(observation);
        calls += "O";
    }
    void Error(const tsimport::FileError& error) override {
        survey.files.back().errors.push_back(error);
        calls += "X";
    }
    void EndFile(const tsimport::FileInfo& file) override {
        ended.push_back(file);
        calls += "E";
    }
    void Finish() override { calls += "F"; }

    Survey survey;
    std::string calls;                      // one letter a call: B P S O X E F
    std::vector<tsimport::FileInfo> ended;  // as given at EndFile
};

}  // namespace tests

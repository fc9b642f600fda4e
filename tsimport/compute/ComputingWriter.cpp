#include "tsimport/compute/ComputingWriter.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "tsimport/formats/ObservationStore.h"

namespace tsimport {

namespace {

class CComputingWriter final : public ISurveyWriter {
  public:
    CComputingWriter(std::unique_ptr<ISurveyWriter> inner, const ComputeOptions& options, NoteSink notes)
        : m_inner(std::move(inner)),
          m_engine(options.reading, options.adjustment),
          m_holding(options.adjustment != coordinates::Adjustment::None),
          m_notes(std::move(notes)) {}

    void BeginFile(const FileInfo& file) override {
        m_engine.BeginFile();
        m_file = file.name;
        m_placedStations = {};
        m_inner->BeginFile(file);
    }

    void Point(const SurveyPoint& point) override {
        m_engine.Point(point.name, point.e, point.n, point.z);
        m_inner->Point(point);
    }

    void Station(const SurveyStation& station) override {
        const auto at =
            m_engine.Station(station.name, station.e, station.n, station.z, station.instrumentHeight);
        if (m_holding) {
            m_stations.push_back(station);
            return;
        }
        m_inner->Station(Placed(station, at ? &*at : nullptr));
    }

    void Observation(const SurveyObservation& observation) override {
        m_engine.Observation(observation.target,
                             {observation.firstAngle, observation.secondAngle, observation.firstDistance,
                              observation.secondDistance},
                             observation.code ? std::string_view(*observation.code) : std::string_view());
        if (m_holding) {
            m_observations.Add(observation);
        } else {
            m_inner->Observation(observation);
        }
    }

    void Error(const FileError& error) override { m_inner->Error(error); }

    void EndFile(const FileInfo& file) override {
        FileInfo info = file;
        info.computation = FileComputation{m_engine.ReadingInForce(), m_engine.EndFile()};
        if (m_holding) Replay();
        m_engine.ForEachComputed([&](const std::string& name, const coordinates::Located& at) {
            if (at.station && m_placedStations.count(name) != 0) return;
            SurveyPoint point{name, std::nullopt, at.at.n, at.at.e, at.at.h, at.source};
            if (!at.code.empty()) point.code.emplace(at.code);
            m_inner->Point(point);
        });
        for (const coordinates::Note& note : info.computation->outcome.notes) {
            if (m_notes) m_notes(m_file + ": note: station " + note.station + ": " + note.text);
        }
        m_inner->EndFile(info);
    }

    void HostCall(std::string_view line) override { m_inner->HostCall(line); }
    void Finish() override { m_inner->Finish(); }

  private:
    // The station with the position found for it, where the file gave none.
    SurveyStation Placed(SurveyStation station, const coordinates::Located* at) {
        if (station.e && station.n) return station;
        if (!at) return station;
        station.e = at->at.e;
        station.n = at->at.n;
        if (at->at.h) station.z = at->at.h;
        station.source = at->source;
        m_placedStations.insert(station.name);
        return station;
    }

    // The held stations and observations of the file, in their order, with final positions.
    void Replay() {
        std::size_t next = 0;
        const auto upTo = [&](std::size_t station) {
            for (; next <= station && next < m_stations.size(); ++next) {
                m_inner->Station(Placed(m_stations[next], m_engine.Find(m_stations[next].name)));
            }
        };
        m_observations.ForEach([&](const SurveyObservation& observation) {
            if (observation.station) upTo(*observation.station);
            m_inner->Observation(observation);
        });
        if (!m_stations.empty()) upTo(m_stations.size() - 1);
        m_stations = {};
        m_observations.Clear();
    }

    std::unique_ptr<ISurveyWriter> m_inner;
    coordinates::CCoordinateEngine m_engine;
    const bool m_holding;
    NoteSink m_notes;
    std::string m_file;
    std::unordered_set<std::string> m_placedStations;  // stations passed on with a position
    std::vector<SurveyStation> m_stations;             // held, with an adjustment
    CObservationStore m_observations;
};

}  // namespace

std::unique_ptr<ISurveyWriter> ComputingWriter(std::unique_ptr<ISurveyWriter> inner,
                                               const ComputeOptions& options, NoteSink notes) {
    return std::make_unique<CComputingWriter>(std::move(inner), options, std::move(notes));
}

}  // namespace tsimport

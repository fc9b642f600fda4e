#include "tsimport/compute/ComputingWriter.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "tsimport/survey/ObservationStore.h"

namespace tsimport {

namespace {

// Observations held while a station waits for the position a later set-up may give it; past this
// the held records go out as they are, so that a file without any known place stays in bounds.
constexpr std::size_t kMostHeld = std::size_t{1} << 18;

class CComputingWriter final : public ISurveyWriter {
  public:
    CComputingWriter(std::unique_ptr<ISurveyWriter> inner, const ComputeOptions& options, NoteSink notes,
                     NoteSink refusals, NoteSink warnings)
        : m_inner(std::move(inner)),
          m_engine(options.reading, options.adjustment, options.instrument),
          m_adjusting(options.adjustment != coordinates::Adjustment::None),
          m_notes(std::move(notes)),
          m_refusals(std::move(refusals)),
          m_warnings(std::move(warnings)) {}

    void BeginFile(const FileInfo& file) override {
        m_engine.BeginFile();
        m_file = file.name;
        m_placedStations = {};
        m_stationCount = 0;
        m_inner->BeginFile(file);
    }

    void Point(const SurveyPoint& point) override {
        m_engine.Point(point.name, point.e, point.n, point.z);
        m_inner->Point(point);
    }

    void Station(const SurveyStation& station) override {
        m_engine.EndSetUp();  // what the set-up before placed
        if (Holding() && !m_adjusting && Settled()) Release();
        const auto at =
            m_engine.Station(station.name, station.e, station.n, station.z, station.instrumentHeight);
        const std::size_t index = m_stationCount++;
        if (m_adjusting) {
            m_stations.push_back(station);
            return;
        }
        const bool unplaced = !at && !(station.e && station.n);
        if (!Holding() && !unplaced) {
            m_inner->Station(Placed(station, at ? &*at : nullptr));
            return;
        }
        // A station without a position may get one from a later set-up: it and what follows it
        // wait, so that it goes out once, as a station, with that position.
        if (!Holding()) m_heldFrom = index;
        m_stations.push_back(Placed(station, at ? &*at : nullptr));
        if (unplaced) m_unplaced.push_back(station.name);
    }

    void Observation(const SurveyObservation& observation) override {
        m_engine.Observation(observation.target,
                             {observation.firstAngle, observation.secondAngle, observation.firstDistance,
                              observation.secondDistance},
                             observation.code ? std::string_view(*observation.code) : std::string_view(),
                             observation.line);
        if (Holding()) {
            m_observations.Add(observation);
            if (!m_adjusting && m_observations.Size() >= kMostHeld) Release();
        } else {
            m_inner->Observation(observation);
        }
    }

    void Error(const FileError& error) override { m_inner->Error(error); }

    void EndFile(const FileInfo& file) override {
        FileInfo info = file;
        info.computation = FileComputation{m_engine.ReadingInForce(), m_engine.EndFile()};
        Release();
        m_engine.ForEachComputed([&](const std::string& name, const coordinates::Located& at) {
            if (at.station && m_placedStations.count(name) != 0) return;
            SurveyPoint point{name, std::nullopt, at.at.n, at.at.e, at.at.h, at.source};
            if (!at.code.empty()) point.code.emplace(at.code);
            m_inner->Point(point);
        });
        for (const coordinates::Note& note : info.computation->outcome.notes) {
            if (!m_notes) continue;
            m_notes(m_file +
                    ": note: " + (note.point.empty() ? "station " + note.station : "point " + note.point) +
                    ": " + note.text);
        }
        // Differences beyond their tolerances are warnings, in the outputs and on standard error.
        for (const coordinates::Breach& breach : info.computation->outcome.breaches) {
            m_inner->Warning({breach.line, WarningKind::Tolerance, breach.text});
            if (m_warnings) {
                m_warnings(m_file + ":" + (breach.line ? std::to_string(*breach.line) + ":" : std::string()) +
                           " " + breach.text);
            }
        }
        if (m_adjusting) RefuseOpen(info.computation->outcome);
        m_inner->EndFile(info);
    }

    void HostCall(std::string_view line) override { m_inner->HostCall(line); }
    void Finish() override { m_inner->Finish(); }

  private:
    // Stations and observations are held back: all of a file's for an adjustment, else from a
    // station that had no position when it was set up.
    bool Holding() const { return !m_stations.empty(); }

    // Every held station that had no position has one by now.
    bool Settled() {
        while (m_settled < m_unplaced.size() && m_engine.Find(m_unplaced[m_settled])) ++m_settled;
        return m_settled == m_unplaced.size();
    }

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

    // The held stations and observations, in their order, each station with the position it has
    // now: the final one after an adjustment, or the one a later set-up gave it.
    void Release() {
        std::size_t next = 0;
        const auto upTo = [&](std::size_t station) {
            for (; next + m_heldFrom <= station && next < m_stations.size(); ++next) {
                m_inner->Station(Placed(m_stations[next], m_engine.Find(m_stations[next].name)));
            }
        };
        m_observations.ForEach([&](const SurveyObservation& observation) {
            if (observation.station) upTo(*observation.station);
            m_inner->Observation(observation);
        });
        if (!m_stations.empty()) upTo(m_heldFrom + m_stations.size() - 1);
        m_stations = {};
        m_observations.Clear();
        m_heldFrom = 0;
        m_unplaced = {};
        m_settled = 0;
    }

    // An adjustment was asked for: every traverse that does not close is refused by name.
    void RefuseOpen(const coordinates::FileOutcome& outcome) {
        for (const coordinates::Traverse& traverse : outcome.traverses) {
            if (traverse.closure != coordinates::Closure::Open || !m_refusals) continue;
            std::string stations;
            for (const std::string& station : traverse.stations)
                (stations += stations.empty() ? "" : " ") += station;
            m_refusals(m_file + ": --adjust compass: the traverse " + stations +
                       " does not close on a place of known position, so it cannot be adjusted; its "
                       "positions are written as computed");
        }
    }

    std::unique_ptr<ISurveyWriter> m_inner;
    coordinates::CCoordinateEngine m_engine;
    const bool m_adjusting;
    NoteSink m_notes;
    NoteSink m_refusals;
    NoteSink m_warnings;
    std::string m_file;
    std::unordered_set<std::string> m_placedStations;  // stations passed on with a position
    std::size_t m_stationCount = 0;                    // the file's stations so far
    std::vector<SurveyStation> m_stations;             // held, from the file's station m_heldFrom on
    std::size_t m_heldFrom = 0;
    CObservationStore m_observations;     // held with the stations
    std::vector<std::string> m_unplaced;  // held stations that had no position
    std::size_t m_settled = 0;            // m_unplaced before this have one now
};

}  // namespace

std::unique_ptr<ISurveyWriter> ComputingWriter(std::unique_ptr<ISurveyWriter> inner,
                                               const ComputeOptions& options, NoteSink notes,
                                               NoteSink refusals, NoteSink warnings) {
    return std::make_unique<CComputingWriter>(std::move(inner), options, std::move(notes),
                                              std::move(refusals), std::move(warnings));
}

}  // namespace tsimport

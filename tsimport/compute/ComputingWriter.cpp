#include "tsimport/compute/ComputingWriter.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tsimport/compute/FileNetwork.h"
#include "tsimport/survey/Numbers.h"
#include "tsimport/survey/ObservationStore.h"

namespace tsimport {

namespace {

// Observations held while a station waits for the position a later set-up may give it; past this
// the held records go out as they are, so that a file without any known place stays in bounds.
constexpr std::size_t kMostHeld = std::size_t{1} << 18;

std::string StationsOf(const coordinates::Traverse& traverse) {
    std::string stations;
    for (const std::string& station : traverse.stations) (stations += stations.empty() ? "" : " ") += station;
    return stations;
}

std::string Fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

class CComputingWriter final : public ISurveyWriter {
  public:
    CComputingWriter(std::unique_ptr<ISurveyWriter> inner, const ComputeOptions& options, NoteSink notes,
                     NoteSink refusals, NoteSink warnings)
        : m_inner(std::move(inner)),
          m_engine(options.reading, options.adjustment, options.instrument),
          m_adjusting(options.adjustment != coordinates::Adjustment::None),
          m_adjustment(options.adjustment),
          m_free(options.freeNetwork && options.adjustment == coordinates::Adjustment::LeastSquares),
          m_instrument(options.instrument),
          m_gridScaleAt(options.gridScaleAt),
          m_noGridScaleAt(options.noGridScaleAt),
          m_geoidAt(options.geoidAt),
          m_geoid(options.geoid),
          m_fixedScale(options.reading.scale),
          m_notes(std::move(notes)),
          m_refusals(std::move(refusals)),
          m_warnings(std::move(warnings)) {
        m_engine.SetTolerances(options.tolerances);
    }

    void BeginFile(const FileInfo& file) override {
        m_engine.BeginFile();
        m_file = file.name;
        m_placedStations = {};
        m_stationCount = 0;
        m_centre = {};
        m_engine.SetScale(m_fixedScale);
        m_inner->BeginFile(file);
    }

    void Point(const SurveyPoint& point) override {
        m_engine.Point(point.name, point.e, point.n, point.z);
        m_centre.Add(point.e, point.n, point.z);
        // A free network moves the file's points too: they wait for the adjustment.
        if (m_free) {
            m_points.push_back(point);
            return;
        }
        m_inner->Point(point);
    }

    void Station(const SurveyStation& station) override {
        m_engine.EndSetUp();  // what the set-up before placed
        if (Holding() && !m_adjusting && Settled()) Release();
        const auto at =
            m_engine.Station(station.name, station.e, station.n, station.z, station.instrumentHeight);
        m_centre.Add(station.e, station.n, station.z);
        if (m_stationCount == 0 && m_gridScaleAt) ScaleToGrid();
        const std::size_t index = m_stationCount++;
        const auto factor = DistanceFactor(station, m_engine.ReadingInForce());
        if (!factor && m_notes) {
            m_notes(m_file + ": note: station " + station.name +
                    ": --distances raw, but no pressure or temperature: its distances are not corrected for "
                    "the atmosphere");
        }
        m_distanceFactor = factor.value_or(1.0);
        if (m_adjusting) {
            m_stations.push_back(station);
            return;
        }
        const bool unplaced = !at && !(station.e && station.n);
        if (!Holding() && !unplaced) {
            m_inner->Station(Placed(station, at));
            return;
        }
        // A station without a position may get one from a later set-up: it and what follows it
        // wait, so that it goes out once, as a station, with that position.
        if (!Holding()) m_heldFrom = index;
        m_stations.push_back(Placed(station, at));
        if (unplaced) m_unplaced.push_back(station.name);
    }

    void Observation(const SurveyObservation& observation) override {
        m_engine.Observation(
            observation.target, ValuesOf(observation, m_engine.ReadingInForce(), m_distanceFactor),
            observation.code ? std::string_view(*observation.code) : std::string_view(), observation.line);
        if (Holding()) {
            m_observations.Add(observation);
            if (!m_adjusting && m_observations.Size() >= kMostHeld) Release();
        } else {
            m_inner->Observation(observation);
        }
    }

    // The index of names is far larger than the processor's caches, and nearly every side shot is
    // a new name: asking for a target's slot a few observations ahead has it in cache when needed.
    void Observations(std::span<const SurveyObservation> observations) override {
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = 0; i < observations.size(); ++i) {
            if (i + kAhead < observations.size()) m_engine.Prefetch(observations[i + kAhead].target);
            Observation(observations[i]);
        }
    }

    void Error(const FileError& error) override { m_inner->Error(error); }
    void Warning(const FileWarning& warning) override { m_inner->Warning(warning); }

    void EndFile(const FileInfo& file) override {
        FileInfo info = file;
        info.computation = FileComputation{m_engine.ReadingInForce(), m_engine.EndFile()};
        if (m_adjustment == coordinates::Adjustment::LeastSquares) AdjustNetwork(*info.computation);
        for (SurveyPoint& point : m_points) {
            if (const auto adjusted = m_adjusted.find(point.name); adjusted != m_adjusted.end()) {
                const coordinates::Place& at = adjusted->second.at;
                point.e = at.e;
                point.n = at.n;
                point.z = at.h;
                point.source = coordinates::Source::Adjusted;
            }
            m_inner->Point(point);
        }
        m_points = {};
        Release();
        m_engine.ForEachComputed([&](const std::string& name, const coordinates::Located& computed) {
            if (computed.station && m_placedStations.count(name) != 0) return;
            // The engine's own entry unless the adjustment moved it: no second lookup by name.
            const auto adjusted = m_adjusted.find(name);
            const coordinates::Located& at = adjusted != m_adjusted.end() ? adjusted->second : computed;
            SurveyPoint point{name, std::nullopt, at.at.n, at.at.e, at.at.h, at.source};
            if (!at.code.empty()) point.code.emplace(at.code);
            m_inner->Point(point);
        });
        TellNotes(info.computation->outcome.notes);
        // Differences beyond their tolerances are warnings, in the outputs and on standard error.
        for (const coordinates::Breach& breach : info.computation->outcome.breaches) {
            m_inner->Warning({breach.line, WarningKind::Tolerance, breach.text});
            if (m_warnings) {
                m_warnings(m_file + ":" + (breach.line ? std::to_string(*breach.line) + ":" : std::string()) +
                           " " + breach.text);
            }
        }
        if (m_adjustment == coordinates::Adjustment::Compass) RefuseOpen(info.computation->outcome);
        RefuseBlunders(info.computation->outcome);
        // Every position has been handed on: the engine's are let go before the writer's own end of
        // the file (the plan lays out every name then), not kept until the next file.
        m_engine.BeginFile();
        m_adjusted = {};
        m_inner->EndFile(info);
    }

    void HostCall(std::string_view line) override { m_inner->HostCall(line); }
    void Finish() override { m_inner->Finish(); }

  private:
    // A station set up again and again says the same each time: once, with how often, in the
    // order the notes first came. Every output that holds warnings holds these too; standard error
    // has them as notes.
    void TellNotes(const std::vector<coordinates::Note>& notes) {
        std::vector<std::pair<const coordinates::Note*, std::size_t>> told;
        std::map<std::tuple<std::string_view, std::string_view, std::string_view>, std::size_t> index;
        for (const coordinates::Note& note : notes) {
            const auto [at, added] = index.try_emplace({note.station, note.point, note.text}, told.size());
            if (added) told.emplace_back(&note, 0);
            ++told[at->second].second;
        }
        for (const auto& [note, times] : told) {
            std::string text = (note->point.empty() ? "station " + note->station : "point " + note->point) +
                               ": " + note->text;
            if (times > 1) text += " (at " + std::to_string(times) + " set-ups)";
            if (note->uncomputed) m_inner->Warning({std::nullopt, WarningKind::NotComputed, text});
            if (m_notes) m_notes(m_file + ": note: " + text);
        }
    }

    // Stations and observations are held back: all of a file's for an adjustment, else from a
    // station that had no position when it was set up.
    bool Holding() const { return !m_stations.empty(); }

    // Every held station that had no position has one by now.
    bool Settled() {
        while (m_settled < m_unplaced.size() && m_engine.Find(m_unplaced[m_settled])) ++m_settled;
        return m_settled == m_unplaced.size();
    }

    // The station with the position found for it, where the file gave none.
    SurveyStation Placed(SurveyStation station, const std::optional<coordinates::Located>& at) {
        const bool moved = m_free && m_adjusted.count(station.name) != 0;
        if (station.e && station.n && !moved) return station;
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
                m_inner->Station(Placed(m_stations[next], Find(m_stations[next].name)));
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

    // The known places seen so far: the survey's location, where its scale is taken.
    struct Centre {
        double e = 0, n = 0, h = 0;
        std::size_t count = 0, heights = 0;
        void Add(std::optional<double> pe, std::optional<double> pn, std::optional<double> ph) {
            if (!pe || !pn || !std::isfinite(*pe) || !std::isfinite(*pn)) return;
            e += *pe, n += *pn, ++count;
            if (ph && std::isfinite(*ph)) h += *ph, ++heights;
        }
    };

    // With --crs: horizontal distances on the ground are taken onto the grid by the projection's
    // scale at the survey and down to the ellipsoid from its mean height. The file's heights are
    // taken as above the geoid, so the geoid's separation there is added: given, from the
    // system's own geoid or a global model, or, where none is known, taken as 0 and said so.
    void ScaleToGrid() {
        if (m_centre.count == 0) {
            if (m_notes)
                m_notes(m_file +
                        ": note: --crs: no known place to take the grid scale at; distances are not scaled");
            return;
        }
        const double e = m_centre.e / static_cast<double>(m_centre.count);
        const double n = m_centre.n / static_cast<double>(m_centre.count);
        const std::optional<double> grid = m_gridScaleAt(e, n);
        if (!grid) {
            if (!m_notes) return;
            std::string why = m_noGridScaleAt ? m_noGridScaleAt(e, n) : std::string();
            if (why.empty())
                why = "the survey lies outside where the projection is used, or it gives no scale there";
            m_notes(m_file + ": note: --crs: " + why +
                    "; distances are not scaled (--scale-factor K gives one)");
            return;
        }
        coordinates::GridReduction reduction;
        reduction.projection = *grid;
        reduction.height = m_centre.heights > 0 ? m_centre.h / static_cast<double>(m_centre.heights) : 0.0;
        if (m_geoid) {
            reduction.geoid = *m_geoid;
        } else if (auto geoid = m_geoidAt ? m_geoidAt(e, n) : std::nullopt) {
            reduction.geoid = std::move(*geoid);
        } else {
            reduction.geoid = {0, "none known, taken as 0"};
            if (m_notes)
                m_notes(m_file +
                        ": note: --crs: no geoid is known at the survey; its heights are taken as "
                        "ellipsoidal (--geoid-separation N gives the separation)");
        }
        m_engine.SetScale(*grid * reduction.HeightFactor(), reduction);
    }

    // The position of `name`: the least-squares one where the adjustment gave one, else the engine's.
    std::optional<coordinates::Located> Find(const std::string& name) const {
        if (const auto adjusted = m_adjusted.find(name); adjusted != m_adjusted.end())
            return adjusted->second;
        return m_engine.Find(name);
    }

    // --adjust lsq: the file's observations adjusted together. The positions are the adjusted ones
    // unless the adjustment could not be made or found a blunder: then they stay as computed, the
    // statistics name the observation, and the run ends with an error, so that no blunder is spread
    // silently.
    void AdjustNetwork(FileComputation& computation) {
        const coordinates::Network network = NetworkOf(m_stations, m_observations, m_engine);
        if (network.sights.empty()) return;
        coordinates::AdjustmentOutcome outcome = coordinates::Adjust(
            network, m_instrument, {}, m_free ? coordinates::Datum::Free : coordinates::Datum::Fixed);
        if (outcome.failure) {
            Refuse("--adjust lsq: " + outcome.failure->text + "; the positions are written as computed");
            return;
        }
        const coordinates::NetworkAdjustment& adjustment = *outcome.adjustment;
        if (adjustment.blunder) {
            const coordinates::Residual& worst = adjustment.residuals[*adjustment.worst];
            // FILE:LINE:, as every error of a file's line, so that an editor goes there.
            Refuse("--adjust lsq: a blunder: the " + std::string(coordinates::NameOf(worst.kind)) + " of " +
                       adjustment.worstLabel + " fails the w-test (|w| " +
                       FormatFixed(std::fabs(*worst.w), 2) + " > " +
                       FormatFixed(adjustment.snooping.critical, 2) +
                       "); the positions are written as computed, not adjusted",
                   worst.line);
        } else {
            for (const coordinates::AdjustedPoint& point : adjustment.points) {
                const std::optional<coordinates::Located> computed = m_engine.Find(point.name);
                if (!computed || (computed->source == coordinates::Source::File && !m_free)) continue;
                coordinates::Located located = *computed;
                // A known point outside the heights' network keeps the file's height.
                const bool known = computed->source == coordinates::Source::File;
                located.at = {point.e, point.n,
                              point.h ? point.h
                              : known ? computed->at.h
                                      : std::optional<double>()};
                located.source = coordinates::Source::Adjusted;
                m_adjusted.emplace(point.name, located);
            }
        }
        computation.network = std::move(outcome.adjustment);
    }

    void Refuse(const std::string& text, std::optional<std::int64_t> line = std::nullopt) {
        if (m_refusals)
            m_refusals(m_file + ":" + (line ? std::to_string(*line) + ":" : std::string()) + " " + text);
    }

    // An adjustment was asked for: every traverse that does not close is refused by name.
    void RefuseOpen(const coordinates::FileOutcome& outcome) {
        for (const coordinates::Traverse& traverse : outcome.traverses) {
            if (traverse.closure != coordinates::Closure::Open || !m_refusals) continue;
            m_refusals(m_file + ": --adjust compass: the traverse " + StationsOf(traverse) +
                       " does not close on a place of known position, so it cannot be adjusted; its "
                       "positions are written as computed");
        }
    }

    // Every closed traverse outside its tolerances, by name, with what it missed by and what was
    // allowed: an error, adjusted or not, since its positions hold a blunder.
    void RefuseBlunders(const coordinates::FileOutcome& outcome) {
        for (const coordinates::Traverse& traverse : outcome.traverses) {
            if (traverse.within.value_or(true) || !m_refusals) continue;
            std::string words =
                m_file + ": the traverse " + StationsOf(traverse) + " is outside its tolerance:";
            if (traverse.angular) {
                words += " angular misclosure " + Fixed(*traverse.angular * 3600, 1) + "\" (tolerance " +
                         Fixed(*traverse.angularTolerance * 3600, 1) + "\"),";
            }
            words += " linear " + Fixed(traverse.balancedTotal.value_or(0), 3) +
                     " m after the angular balance, 1 : " + Fixed(traverse.precision.value_or(0), 0) +
                     " (tolerance 1 : " + Fixed(traverse.precisionTolerance.value_or(0), 0) + ");";
            if (!traverse.likelyBlunder.empty()) words += " " + traverse.likelyBlunder + ";";
            words += m_adjusting ? " it is not adjusted, its positions are written as computed"
                                 : " its positions are written as computed";
            m_refusals(words);
        }
    }

    std::unique_ptr<ISurveyWriter> m_inner;
    coordinates::CCoordinateEngine m_engine;
    const bool m_adjusting;
    const coordinates::Adjustment m_adjustment;
    const bool m_free;                  // --free: the file's points are adjusted too
    std::vector<SurveyPoint> m_points;  // held for a free network until its file ends
    const coordinates::Instrument m_instrument;
    const std::function<std::optional<double>(double, double)> m_gridScaleAt;
    const std::function<std::string(double, double)> m_noGridScaleAt;
    const std::function<std::optional<coordinates::Geoid>(double, double)> m_geoidAt;
    const std::optional<coordinates::Geoid> m_geoid;
    const double m_fixedScale;  // --scale-factor, or 1
    Centre m_centre;
    std::unordered_map<std::string, coordinates::Located> m_adjusted;  // --adjust lsq, until EndFile
    NoteSink m_notes;
    NoteSink m_refusals;
    NoteSink m_warnings;
    std::string m_file;
    std::unordered_set<std::string> m_placedStations;  // stations passed on with a position
    std::size_t m_stationCount = 0;                    // the file's stations so far
    double m_distanceFactor = 1;                       // of the set-up's raw distances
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

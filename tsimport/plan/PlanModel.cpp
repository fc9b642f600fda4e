// From an imported file to what its plan shows, as the records arrive: points all come first and
// each station is followed by its observations, so a set-up is drawn when the next one begins and
// only its own observations are held meanwhile.
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "tsimport/plan/Plan.h"

namespace tsimport::plan {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// No survey reaches this far from its origin; a value beyond it is a mistake that would only
// shrink everything else on the plan to a dot.
constexpr double kFarthest = 1e12;

bool Drawable(const Position& p) { return std::fabs(p.e) <= kFarthest && std::fabs(p.n) <= kFarthest; }

template <class Item>
std::optional<Position> CoordinatesOf(const Item& item) {
    if (!item.n || !item.e) return std::nullopt;
    const Position at{*item.e, *item.n};
    if (!Drawable(at)) return std::nullopt;
    return at;
}

// The horizontal distance of an observation: the second distance, or else the first reduced by
// the zenith angle when there is one.
std::optional<double> HorizontalDistance(const SurveyObservation& observation) {
    if (observation.secondDistance) return observation.secondDistance;
    if (!observation.firstDistance) return std::nullopt;
    if (observation.secondAngle)
        return *observation.firstDistance * std::sin(*observation.secondAngle * kDegree);
    return observation.firstDistance;
}

// Azimuth from north, clockwise, in degrees.
double Azimuth(const Position& from, const Position& to) {
    return std::atan2(to.e - from.e, to.n - from.n) / kDegree;
}

bool Same(const Position& a, const Position& b) { return a.e == b.e && a.n == b.n; }

}  // namespace

CPlanBuilder::CPlanBuilder(std::string title) { m_plan.title = std::move(title); }

void CPlanBuilder::Point(const SurveyPoint& point) {
    const auto at = CoordinatesOf(point);
    if (!at) return;
    m_plan.knownPoints.push_back({point.name, *at});
    m_positions.emplace(point.name, *at);
}

void CPlanBuilder::Station(const SurveyStation& station) {
    DrawSetUp();
    m_station = CoordinatesOf(station);
    if (!m_station) {
        if (const auto found = m_positions.find(station.name); found != m_positions.end()) {
            m_station = found->second;
        }
    }
    if (!m_station) return;
    m_positions.emplace(station.name, *m_station);
    m_plan.stations.push_back({station.name, *m_station});
}

void CPlanBuilder::Observation(const SurveyObservation& observation) {
    // Observations before the first station, or of a station with no place, draw nothing.
    if (!m_station || !observation.station) return;
    m_setUp.push_back({observation.target, observation.firstAngle, HorizontalDistance(observation)});
}

// The set-up is oriented on its first observed target with a position; targets that have none
// are placed from it by direction and horizontal distance.
void CPlanBuilder::DrawSetUp() {
    if (!m_station) return;
    const Position at = *m_station;
    std::optional<double> orientation;  // azimuth of the direction reading zero
    for (const Sighting& sighting : m_setUp) {
        if (!sighting.direction) continue;
        const auto target = m_positions.find(sighting.target);
        if (target == m_positions.end() || Same(target->second, at)) continue;
        orientation = Azimuth(at, target->second) - *sighting.direction;
        break;
    }
    for (Sighting& sighting : m_setUp) {
        auto target = m_positions.find(sighting.target);
        if (target == m_positions.end() && orientation && sighting.direction && sighting.distance &&
            std::isfinite(*sighting.distance)) {
            const double azimuth = (*orientation + *sighting.direction) * kDegree;
            const Position placed{at.e + *sighting.distance * std::sin(azimuth),
                                  at.n + *sighting.distance * std::cos(azimuth)};
            if (Drawable(placed)) {
                target = m_positions.emplace(sighting.target, placed).first;
                m_plan.observedPoints.push_back({std::move(sighting.target), placed});
            }
        }
        if (target != m_positions.end() && !Same(target->second, at)) {
            m_plan.sightLines.push_back({at, target->second});
        }
    }
    m_setUp.clear();
    m_station.reset();
}

FilePlan CPlanBuilder::Finish() {
    DrawSetUp();
    m_positions = {};
    return std::move(m_plan);
}

FilePlan PlanOf(const SurveyFile& file) {
    std::vector<std::vector<const SurveyObservation*>> setUps(file.stations.size());
    for (const SurveyObservation& observation : file.observations) {
        if (observation.station && *observation.station < setUps.size()) {
            setUps[*observation.station].push_back(&observation);
        }
    }
    CPlanBuilder builder(file.name);
    for (const SurveyPoint& point : file.points) builder.Point(point);
    for (std::size_t s = 0; s < file.stations.size(); ++s) {
        builder.Station(file.stations[s]);
        for (const SurveyObservation* observation : setUps[s]) builder.Observation(*observation);
    }
    return builder.Finish();
}

std::vector<FilePlan> PlanOf(const Survey& survey) {
    std::vector<FilePlan> plans;
    for (const SurveyFile& file : survey.files) plans.push_back(PlanOf(file));
    return plans;
}

}  // namespace tsimport::plan

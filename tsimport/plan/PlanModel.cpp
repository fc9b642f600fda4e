// From an imported file to what its plan shows.
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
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

FilePlan PlanOf(const SurveyFile& file) {
    FilePlan plan;
    plan.title = file.name;

    std::map<std::string, Position> positions;  // every named place found so far; the first wins
    for (std::size_t p = 0; p < file.points.size(); ++p) {
        const SurveyPoint& point = file.points[p];
        const auto at = CoordinatesOf(point);
        if (!at) continue;
        plan.knownPoints.push_back({point.name, *at, p});
        positions.emplace(point.name, *at);
    }

    std::vector<std::vector<const SurveyObservation*>> setUps(file.stations.size());
    for (const SurveyObservation& observation : file.observations) {
        if (observation.station && *observation.station < setUps.size()) {
            setUps[*observation.station].push_back(&observation);
        }
    }

    // Set-ups in file order, so that a station placed by an earlier set-up can carry on.
    for (std::size_t s = 0; s < file.stations.size(); ++s) {
        const SurveyStation& station = file.stations[s];
        std::optional<Position> at = CoordinatesOf(station);
        if (!at) {
            if (const auto found = positions.find(station.name); found != positions.end()) at = found->second;
        }
        if (!at) continue;
        positions.emplace(station.name, *at);
        plan.stations.push_back({station.name, *at, s});

        std::optional<double> orientation;  // azimuth of the direction reading zero
        for (const SurveyObservation* observed : setUps[s]) {
            const SurveyObservation& observation = *observed;
            if (!observation.firstAngle) continue;
            const auto target = positions.find(observation.target);
            if (target == positions.end() || Same(target->second, *at)) continue;
            orientation = Azimuth(*at, target->second) - *observation.firstAngle;
            break;
        }
        for (const SurveyObservation* observed : setUps[s]) {
            const SurveyObservation& observation = *observed;
            auto target = positions.find(observation.target);
            const auto distance = HorizontalDistance(observation);
            if (target == positions.end() && orientation && observation.firstAngle && distance &&
                std::isfinite(*distance)) {
                const double azimuth = (*orientation + *observation.firstAngle) * kDegree;
                const Position placed{at->e + *distance * std::sin(azimuth),
                                      at->n + *distance * std::cos(azimuth)};
                if (Drawable(placed)) {
                    target = positions.emplace(observation.target, placed).first;
                    plan.observedPoints.push_back(
                        {observation.target, placed,
                         static_cast<std::size_t>(observed - file.observations.data())});
                }
            }
            if (target != positions.end() && !Same(target->second, *at)) {
                plan.sightLines.push_back({*at, target->second});
            }
        }
    }
    return plan;
}

std::vector<FilePlan> PlanOf(const Survey& survey) {
    std::vector<FilePlan> plans;
    for (const SurveyFile& file : survey.files) plans.push_back(PlanOf(file));
    return plans;
}

}  // namespace tsimport::plan

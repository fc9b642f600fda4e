// From an imported file to what its plan shows.
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tsimport/plan/Plan.h"

namespace tsimport::plan {

namespace {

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

bool Same(const Position& a, const Position& b) { return a.e == b.e && a.n == b.n; }

}  // namespace

FilePlan PlanOf(const SurveyFile& file) {
    FilePlan plan;
    plan.title = file.name;

    // A computed point is told by the first sight of its name (the report shows where it came from).
    std::map<std::string, std::size_t> firstSight;
    for (std::size_t o = 0; o < file.observations.size(); ++o) {
        if (file.observations[o].station) firstSight.emplace(file.observations[o].target, o);
    }
    // A sight's target is the first point of its name, else the first station.
    std::map<std::string, Position> positions;
    for (std::size_t p = 0; p < file.points.size(); ++p) {
        const SurveyPoint& point = file.points[p];
        const auto at = CoordinatesOf(point);
        if (!at) continue;
        if (point.source == Source::File) {
            plan.knownPoints.push_back({point.name, *at, p});
        } else {
            const auto sight = firstSight.find(point.name);
            plan.observedPoints.push_back({point.name, *at, sight == firstSight.end() ? 0 : sight->second});
        }
        positions.emplace(point.name, *at);
    }
    std::vector<std::optional<Position>> stations;
    std::set<std::string> drawn;  // a station set up twice is drawn once
    for (std::size_t s = 0; s < file.stations.size(); ++s) {
        const SurveyStation& station = file.stations[s];
        stations.push_back(CoordinatesOf(station));
        if (!stations.back()) continue;
        positions.emplace(station.name, *stations.back());
        if (drawn.insert(station.name).second) plan.stations.push_back({station.name, *stations.back(), s});
    }
    for (const SurveyObservation& observation : file.observations) {
        if (!observation.station || *observation.station >= stations.size()) continue;
        const auto& from = stations[*observation.station];
        const auto target = positions.find(observation.target);
        if (from && target != positions.end() && !Same(*from, target->second)) {
            plan.sightLines.push_back({*from, target->second});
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

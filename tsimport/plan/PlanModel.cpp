// From the records of a file, as they arrive, to what its plan shows.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tsimport/plan/Plan.h"
#include "tsimport/survey/PackedBlocks.h"

namespace tsimport::plan {

namespace {

// No survey reaches this far from its origin; a value beyond it is a mistake that would only
// shrink everything else on the plan to a dot.
constexpr double kFarthest = 1e12;

bool Drawable(const CPositions& places, CPositions::Id at) {
    return at != CPositions::kNone && std::fabs(places.E(at)) <= kFarthest &&
           std::fabs(places.N(at)) <= kFarthest;
}

}  // namespace

void CNameList::Add(std::string_view name) {
    const std::size_t size = CPackedBlocks::TextSize(name);
    if (m_blocks.empty() || m_used + size > m_blocks.back().Size()) {
        if (!m_blocks.empty()) m_filled.push_back(m_used);
        m_blocks.emplace_back(std::max(kBlockSize, size), coordinates::Made::None);
        m_used = 0;
    }
    CPackedBlocks::PutText(m_blocks.back().Data() + m_used, name);
    m_used += size;
    ++m_count;
}

std::string_view CNameList::ReadText(const char*& at) { return CPackedBlocks::GetText(at); }

void CNameList::Clear() {
    m_blocks = decltype(m_blocks)();
    m_filled = decltype(m_filled)();
    m_used = 0;
    m_count = 0;
}

void CPlanBuilder::BeginFile(const std::string& title) {
    m_plan = CFilePlan{};
    m_plan.title = title;
    m_stationPlaces = {};
    m_waiting.Clear();
    m_waitingFor.Clear();
    m_firstSight.Clear();
    m_points = 0;
    m_observations = 0;
}

void CPlanBuilder::Point(const SurveyPoint& point) {
    CPositions::Id name = CPositions::kNone;
    const CPositions::Id at = m_plan.places.Point(point, name);
    const std::uint32_t record = m_points++;
    if (!Drawable(m_plan.places, at)) return;
    // A computed point is told by the first sight of its name, known at the end of the file.
    if (point.source == Source::File) {
        m_plan.knownPoints.Add() = {name, at, record};
    } else {
        m_plan.observedPoints.Add() = {name, at, 0};
    }
}

void CPlanBuilder::Station(const SurveyStation& station) {
    CPositions::Id name = CPositions::kNone;
    const CPositions::Id at = m_plan.places.Station(station, name);
    const auto record = static_cast<std::uint32_t>(m_stationPlaces.size());
    m_stationPlaces.push_back(Drawable(m_plan.places, at) ? at : CPositions::kNone);
    // A station set up twice is drawn once, where it was first set up.
    if (m_stationPlaces.back() != CPositions::kNone && m_plan.places.FirstStation(name) == at)
        m_plan.stations.Add() = {name, at, record};
}

void CPlanBuilder::Sighted(CPositions::Id name, std::uint32_t observation) {
    while (m_firstSight.Size() < m_plan.places.Names()) m_firstSight.Add();
    std::uint32_t& first = m_firstSight[name];
    if (first == 0 || first > observation + 1) first = observation + 1;
}

void CPlanBuilder::Observation(const SurveyObservation& observation) {
    const std::uint32_t index = m_observations++;
    if (!observation.station) return;
    // A target not known yet may be placed later in the file (a station set up after it is
    // sighted, a point computed from the observations); it waits as text, since most never are.
    CPositions::Id target = m_plan.places.Find(observation.target);
    if (target != CPositions::kNone) {
        Sighted(target, index);
    } else {
        target = kWaiting | m_waiting.Size();
        m_waiting.Add(observation.target);
        m_waitingFor.Add() = index;
    }
    if (*observation.station >= m_stationPlaces.size()) return;
    const CPositions::Id from = m_stationPlaces[*observation.station];
    if (from != CPositions::kNone) m_plan.sightLines.Add() = {from, target};
}

void CPlanBuilder::ResolveLines() {
    const CPositions& places = m_plan.places;
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < m_plan.sightLines.Size(); ++i) {
        const SightLine line = m_plan.sightLines[i];
        const CPositions::Id name = (line.to & kWaiting) != 0 ? m_waitingFor[line.to & ~kWaiting] : line.to;
        const CPositions::Id to = places.Target(name);
        if (!Drawable(places, to)) continue;
        if (places.E(line.from) == places.E(to) && places.N(line.from) == places.N(to)) continue;
        m_plan.sightLines[kept++] = {line.from, to};
    }
    m_plan.sightLines.Truncate(kept);
}

CFilePlan CPlanBuilder::EndFile() {
    // Each waiting name looked up a few names after its slot of the index was asked for: a file's
    // names are a million at most places, and each look-up would otherwise wait for memory.
    constexpr std::uint32_t kAhead = 8;
    std::string_view ahead[kAhead];
    std::uint32_t seen = 0;
    std::uint32_t waiting = 0;
    const auto resolve = [&](std::string_view text) {
        const CPositions::Id name = m_plan.places.Find(text);
        if (name != CPositions::kNone) Sighted(name, m_waitingFor[waiting]);
        m_waitingFor[waiting++] = name;
    };
    m_waiting.ForEach([&](std::string_view text) {
        m_plan.places.Prefetch(text);
        if (seen >= kAhead) resolve(ahead[seen % kAhead]);
        ahead[seen++ % kAhead] = text;
    });
    while (waiting < seen) resolve(ahead[waiting % kAhead]);  // resolve counts `waiting` up
    m_waiting.Clear();
    for (std::uint32_t i = 0; i < m_plan.observedPoints.Size(); ++i) {
        Mark& mark = m_plan.observedPoints[i];
        if (mark.name < m_firstSight.Size() && m_firstSight[mark.name] != 0)
            mark.record = m_firstSight[mark.name] - 1;
    }
    ResolveLines();
    CFilePlan plan = std::move(m_plan);
    BeginFile({});
    return plan;
}

CFilePlan PlanOf(const SurveyFile& file) {
    CPlanBuilder builder;
    builder.BeginFile(file.name);
    for (const SurveyPoint& point : file.points) builder.Point(point);
    // Each station before the observations made from it, as the import hands them over.
    std::size_t stations = 0;
    for (const SurveyObservation& observation : file.observations) {
        for (; observation.station && stations <= *observation.station && stations < file.stations.size();
             ++stations)
            builder.Station(file.stations[stations]);
        builder.Observation(observation);
    }
    for (; stations < file.stations.size(); ++stations) builder.Station(file.stations[stations]);
    return builder.EndFile();
}

std::vector<CFilePlan> PlanOf(const Survey& survey) {
    std::vector<CFilePlan> plans;
    for (const SurveyFile& file : survey.files) plans.push_back(PlanOf(file));
    return plans;
}

}  // namespace tsimport::plan

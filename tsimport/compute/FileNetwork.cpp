/*
 * Turns a file's held stations and observations into the points, set-ups and sights of a network
 * to adjust, linked by index. Points enter on first use with the engine's position, so the engine
 * must already have placed what it can. Each observation is scaled for the atmosphere, reduced,
 * and kept if it still gives a direction or a horizontal distance. The computing writer uses the
 * same scaling when it feeds the engine, so both work from the same distances.
 */
#include "tsimport/compute/FileNetwork.h"

#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "tsimport/coordinates/Angles.h"
#include "tsimport/coordinates/Atmosphere.h"

namespace tsimport {

namespace {

class CBuilder {
  public:
    explicit CBuilder(const coordinates::CCoordinateEngine& engine) : m_engine(engine) {}

    // The point of `name`, added on first use; none when nothing gave it a position.
    std::optional<std::size_t> PointOf(const std::string& name) {
        // One name must map to one index, or sights to the same place would not be tied together.
        if (const auto found = m_index.find(name); found != m_index.end()) return found->second;
        const std::optional<coordinates::Located> at = m_engine.Find(name);
        if (!at) return std::nullopt;
        // Plan position and height are marked separately: a file point without a height is known
        // in plan only.
        const bool known = at->source == coordinates::Source::File;
        m_network.points.push_back(
            {name, at->at.e, at->at.n, at->at.h, known, known && at->at.h.has_value()});
        return m_index[name] = m_network.points.size() - 1;
    }

    coordinates::Network& Network() { return m_network; }

  private:
    const coordinates::CCoordinateEngine& m_engine;
    coordinates::Network m_network;
    std::unordered_map<std::string, std::size_t> m_index;
};

}  // namespace

std::optional<double> DistanceFactor(const SurveyStation& station, const coordinates::Reading& reading) {
    if (!reading.atmosphere) return 1.0;
    if (!station.pressure || !station.temperature) return std::nullopt;
    // The factor is applied as parts per million: a result of 20 gives 1.00002, so 500 m becomes
    // 500.010 m.
    return 1.0 + 1e-6 * coordinates::AtmosphericPpm(*station.pressure * coordinates::kHectopascalsPerMmHg,
                                                    *station.temperature);
}

coordinates::Values ValuesOf(const SurveyObservation& observation, const coordinates::Reading& reading,
                             double factor) {
    const auto scaled = [&](std::optional<double> value, coordinates::Meaning meaning) {
        const bool distance =
            meaning == coordinates::Meaning::Slope || meaning == coordinates::Meaning::Horizontal;
        // Angles and other values pass unchanged, and an empty value stays empty.
        return value && distance ? std::optional(*value * factor) : value;
    };
    return {observation.firstAngle, observation.secondAngle,
            scaled(observation.firstDistance, reading.firstDistance),
            scaled(observation.secondDistance, reading.secondDistance)};
}

coordinates::Network NetworkOf(const std::vector<SurveyStation>& stations,
                               const CObservationStore& observations,
                               const coordinates::CCoordinateEngine& engine) {
    CBuilder builder(engine);
    coordinates::Network& network = builder.Network();
    const coordinates::Reading& reading = engine.ReadingInForce();
    constexpr std::size_t kNone = SIZE_MAX;
    // Filled at a station's first sight to another place, since network set-ups are numbered apart
    // from the file's stations.
    std::vector<std::size_t> setUpOf(stations.size(), kNone);  // by the file's station
    std::vector<std::size_t> sightsOf(stations.size(), 0);     // observations of the set-up so far
    // The first direction of each target from each set-up: without a zenith angle, only being
    // half a turn from it tells a face right sight, as when the set-up was computed.
    std::map<std::pair<std::size_t, std::size_t>, double> firstDirection;
    observations.ForEach([&](const SurveyObservation& observation) {
        if (!observation.station || *observation.station >= stations.size()) return;
        const std::size_t file = *observation.station;
        const SurveyStation& station = stations[file];
        // Counted before anything is skipped, so the number in a label matches the observation's
        // place in the file's set-up.
        const std::size_t ordinal = ++sightsOf[file];
        if (observation.target == station.name) return;
        if (setUpOf[file] == kNone) {
            const auto at = builder.PointOf(station.name);
            if (!at) return;
            setUpOf[file] = network.setUps.size();
            network.setUps.push_back({*at});
        }
        const auto target = builder.PointOf(observation.target);
        if (!target) return;
        // Without pressure or temperature the factor falls back to 1, as it does in the computing
        // writer.
        const coordinates::Reduced reduced = coordinates::Reduce(
            ValuesOf(observation, reading, DistanceFactor(station, reading).value_or(1.0)), reading);
        if (reduced.status == coordinates::Reduction::Absurd) return;
        coordinates::NetworkSight sight;
        sight.setUp = setUpOf[file];
        sight.target = *target;
        sight.direction = reduced.direction;
        if (sight.direction) {
            // The key is the file's station index, not its name, so a second set-up on the same
            // station starts with its own first directions. try_emplace leaves an earlier entry
            // alone; a first sight is compared with itself.
            const double first = firstDirection.try_emplace({file, *target}, *sight.direction).first->second;
            if (!reduced.zenith) sight.direction = coordinates::InFirstFace(*sight.direction, first);
        }
        if (reduced.status == coordinates::Reduction::Done) {
            const coordinates::Polar& polar = reduced.polar;
            sight.horizontal = polar.horizontal;
            // From mark to mark: instrument height 1.500, rise 2.300 and target height 1.600 give
            // 2.200. If any of the three is absent, the sight keeps its horizontal distance but
            // has no height difference.
            if (polar.rise && polar.targetHeight && station.instrumentHeight) {
                sight.rise = *station.instrumentHeight + *polar.rise - *polar.targetHeight;
            }
        }
        if (!sight.direction && !sight.horizontal) return;
        // The file's line is how the user finds an observation; an ordinal only where none is known.
        sight.line = observation.line;
        sight.label = observation.line ? "line " + std::to_string(*observation.line) + " (" + station.name +
                                             " to " + observation.target + ")"
                                       : "observation " + std::to_string(ordinal) + " of the set-up on " +
                                             station.name + " (station " + std::to_string(file + 1) +
                                             " of the file), to " + observation.target;
        network.sights.push_back(std::move(sight));
    });
    // The name is a reference into the builder, so a plain return would copy the whole network.
    return std::move(network);
}

}  // namespace tsimport

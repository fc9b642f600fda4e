// The traverses of a file: chains of set-ups, each on a station that the one before placed, closed
// on the places of known position they reach, and their adjustment by the compass rule.
#include <cmath>
#include <numbers>

#include "tsimport/coordinates/Angles.h"
#include "tsimport/coordinates/Engine.h"

namespace tsimport::coordinates {

namespace {

// Orientations that differ by less are the same one, computed twice.
constexpr double kSameTurn = 1e-12;

}  // namespace

void CCoordinateEngine::Close(FileOutcome& outcome) {
    const std::size_t count = m_setUps.size();
    // The set-up that carries each one on: the first later set-up on a station it placed.
    std::vector<std::uint32_t> next(count, kNone);
    std::vector<bool> carried(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t from = m_setUps[i].from;
        if (from != kNone && next[from] == kNone) {
            next[from] = static_cast<std::uint32_t>(i);
            carried[i] = true;
        }
    }
    for (std::size_t first = 0; first < count; ++first) {
        if (carried[first] || next[first] == kNone) continue;
        ClosedChain chain;
        Traverse traverse;
        for (auto at = static_cast<std::uint32_t>(first); at != kNone; at = next[at]) {
            chain.setUps.push_back(at);
            traverse.stations.push_back(m_setUps[at].station);
            if (at != first) traverse.length += m_setUps[at].legHorizontal;
        }
        const SetUp& start = m_setUps[first];
        const std::uint32_t last = chain.setUps.back();
        const bool startsKnown = start.source == Source::File && start.backsight && start.backsight->known;
        // It closes on a place of known position that its last set-up observed: its start, else a
        // station, else a point.
        const Check* closing = nullptr;
        int best = 0;
        for (const Check& check : m_checks) {
            if (!startsKnown || check.setUp != last || !check.known || check.orienting) continue;
            const Located* target = Find(check.target);
            const int rank = check.target == start.station ? 3 : target && target->station ? 2 : 1;
            if (rank > best) {
                closing = &check;
                best = rank;
            }
        }
        if (closing) {
            traverse.closure = closing->target == start.station ? Closure::Loop : Closure::Link;
            traverse.stations.push_back(closing->target);
            traverse.length += closing->horizontal;
            traverse.de = closing->de;
            traverse.dn = closing->dn;
            traverse.dh = closing->dh;
            traverse.total = std::hypot(closing->de, closing->dn);
            if (*traverse.total > 0) traverse.precision = traverse.length / *traverse.total;
            traverse.angular = AngularMisclosure(last, *closing);
            chain.traverse = outcome.traverses.size();
            chain.closesOn = Find(closing->target)->at;
            chain.closingDirection = closing->direction;
            chain.closingHorizontal = closing->horizontal;
            chain.angular = traverse.angular;
            m_closed.push_back(std::move(chain));
        }
        outcome.traverses.push_back(std::move(traverse));
    }
}

// From a set-up on the closing place after the traverse: the azimuth carried along the traverse to
// another place of known position, minus the azimuth between the two known positions.
std::optional<double> CCoordinateEngine::AngularMisclosure(std::uint32_t last, const Check& closing) const {
    const SetUp& lastSetUp = m_setUps[last];
    for (std::size_t i = last + 1; i < m_setUps.size(); ++i) {
        const SetUp& setUp = m_setUps[i];
        if (setUp.station != closing.target) continue;
        std::vector<Sight> sights;
        if (setUp.backsight) sights.push_back(*setUp.backsight);
        for (const Check& check : m_checks) {
            if (check.setUp == i) sights.push_back({check.target, check.direction, check.known});
        }
        const Sight* back = nullptr;
        const Sight* fore = nullptr;
        for (const Sight& sight : sights) {
            if (sight.target == lastSetUp.station && !back) back = &sight;
            if (sight.known && sight.target != lastSetUp.station && sight.target != setUp.station && !fore) {
                fore = &sight;
            }
        }
        if (!back || !fore) return std::nullopt;
        const double carried =
            *lastSetUp.orientation + closing.direction + 180.0 + fore->direction - back->direction;
        const double known = Azimuth(Find(closing.target)->at, Find(fore->target)->at);
        return Turn(carried - known);
    }
    return std::nullopt;
}

void CCoordinateEngine::Adjust(FileOutcome& outcome) {
    std::vector<std::optional<double>> turn(m_setUps.size());
    for (const ClosedChain& chain : m_closed) {
        AdjustChain(chain, turn);
        outcome.traverses[chain.traverse].adjusted = true;
    }
    Reradiate(turn);
}

// The angular misclosure shared equally among the angles, then the linear one among the legs in
// proportion to their lengths (the compass rule).
void CCoordinateEngine::AdjustChain(const ClosedChain& chain, std::vector<std::optional<double>>& turn) {
    const std::size_t legs = chain.setUps.size();
    const double share = chain.angular ? -*chain.angular / static_cast<double>(legs + 1) : 0.0;
    std::vector<double> de(legs), dn(legs), length(legs);
    double sumE = 0, sumN = 0, total = 0;
    for (std::size_t m = 0; m < legs; ++m) {
        const SetUp& from = m_setUps[chain.setUps[m]];
        const bool closingLeg = m + 1 == legs;
        const double direction =
            closingLeg ? chain.closingDirection : m_setUps[chain.setUps[m + 1]].legDirection;
        length[m] = closingLeg ? chain.closingHorizontal : m_setUps[chain.setUps[m + 1]].legHorizontal;
        // The angles up to this station's corrected its backsight, and so its side shots, which
        // were turned from that backsight; its own angle corrects the leg it sends forward.
        turn[chain.setUps[m]] = static_cast<double>(m) * share;
        const double azimuth = (*from.orientation + direction + static_cast<double>(m + 1) * share) * kDegree;
        de[m] = length[m] * std::sin(azimuth);
        dn[m] = length[m] * std::cos(azimuth);
        sumE += de[m];
        sumN += dn[m];
        total += length[m];
    }
    const Place& start = *m_setUps[chain.setUps.front()].at;
    const double missE = start.e + sumE - chain.closesOn.e;
    const double missN = start.n + sumN - chain.closesOn.n;
    Place run = start;
    for (std::size_t m = 0; m + 1 < legs; ++m) {
        const double part = total > 0 ? length[m] / total : 0.0;
        run.e += de[m] - missE * part;
        run.n += dn[m] - missN * part;
        SetUp& setUp = m_setUps[chain.setUps[m + 1]];
        Entry& entry = m_entries[EntryOf(setUp.station)];
        entry.located.at.e = run.e;
        entry.located.at.n = run.n;
        entry.located.source = Source::Adjusted;
        entry.onTraverse = true;
    }
}

// Every other computed position again, from its set-up's station and orientation as they now are.
void CCoordinateEngine::Reradiate(const std::vector<std::optional<double>>& turn) {
    std::uint32_t current = kNone;
    Place at;
    double orientation = 0;
    bool moved = false;
    for (const std::uint32_t id : m_computed) {
        Entry& entry = m_entries[id];
        if (entry.located.source == Source::File || entry.onTraverse || entry.intersected) continue;
        if (entry.setUp != current) {
            current = entry.setUp;
            const SetUp& setUp = m_setUps[current];
            const Entry* station = Placed(setUp.station);
            at = setUp.source == Source::File || !station ? *setUp.at : station->located.at;
            orientation = *setUp.orientation + turn[current].value_or(0.0);
            if (!turn[current]) orientation = Reoriented(setUp, at).value_or(orientation);
            moved = at.e != setUp.at->e || at.n != setUp.at->n ||
                    std::fabs(Turn(orientation - *setUp.orientation)) > kSameTurn;
        }
        if (!moved) continue;
        const double azimuth = (orientation + entry.direction) * kDegree;
        entry.located.at.e = at.e + entry.horizontal * std::sin(azimuth);
        entry.located.at.n = at.n + entry.horizontal * std::cos(azimuth);
        entry.located.source = Source::Adjusted;
    }
}

}  // namespace tsimport::coordinates

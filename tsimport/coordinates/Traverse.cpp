// The traverses of a file: chains of set-ups, each on a station that the one before placed, closed
// on the places of known position they reach, and their adjustment by the compass rule.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "tsimport/coordinates/Angles.h"
#include "tsimport/coordinates/Engine.h"

namespace tsimport::coordinates {

namespace {

// Orientations that differ by less are the same one, computed twice.
constexpr double kSameTurn = 1e-12;

// Each angle's share of the angular misclosure, degrees: a closed traverse of n legs turns n + 1
// angles when its close is oriented, and none is shared out when it is not.
double Share(const std::optional<double>& angular, std::size_t legs) {
    return angular ? -*angular / static_cast<double>(legs + 1) : 0.0;
}

std::string Fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// `point` turned clockwise about `about` by `degrees`.
Place Turned(const Place& about, const Place& point, double degrees) {
    const double c = std::cos(degrees * kDegree), s = std::sin(degrees * kDegree);
    const double e = point.e - about.e, n = point.n - about.n;
    return {about.e + e * c + n * s, about.n - e * s + n * c, std::nullopt};
}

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
            const std::optional<Located> target = Find(check.target);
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
            traverse.angular = AngularMisclosure(last, *closing, &chain.foresight);
            chain.traverse = outcome.traverses.size();
            chain.closesOn = Find(closing->target)->at;
            chain.closingDirection = closing->direction;
            chain.closingHorizontal = closing->horizontal;
            chain.angular = traverse.angular;
            chain.closingDh = closing->dh;
            for (std::size_t i = last + 1; i < count && chain.closingSetUp == kNone; ++i) {
                if (m_setUps[i].station == closing->target)
                    chain.closingSetUp = static_cast<std::uint32_t>(i);
            }
            HoldToTolerances(chain, traverse);
            chain.within = traverse.within.value_or(false);
            m_closed.push_back(std::move(chain));
        }
        outcome.traverses.push_back(std::move(traverse));
    }
}

// From a set-up on the closing place after the traverse: the azimuth carried along the traverse to
// another place of known position, minus the azimuth between the two known positions.
std::optional<double> CCoordinateEngine::AngularMisclosure(std::uint32_t last, const Check& closing,
                                                           std::string* foreTarget) const {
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
        if (foreTarget) *foreTarget = fore->target;
        return Turn(carried - known);
    }
    return std::nullopt;
}

CCoordinateEngine::Legs CCoordinateEngine::BalancedLegs(const ClosedChain& chain) const {
    const std::size_t count = chain.setUps.size();
    const double share = Share(chain.angular, count);
    Legs legs;
    legs.de.resize(count);
    legs.dn.resize(count);
    legs.length.resize(count);
    double sumE = 0, sumN = 0;
    for (std::size_t m = 0; m < count; ++m) {
        const SetUp& from = m_setUps[chain.setUps[m]];
        const bool closingLeg = m + 1 == count;
        const double direction =
            closingLeg ? chain.closingDirection : m_setUps[chain.setUps[m + 1]].legDirection;
        legs.length[m] = closingLeg ? chain.closingHorizontal : m_setUps[chain.setUps[m + 1]].legHorizontal;
        // The angles up to and with this station's turn the leg it sends forward.
        const double azimuth = (*from.orientation + direction + static_cast<double>(m + 1) * share) * kDegree;
        legs.de[m] = legs.length[m] * std::sin(azimuth);
        legs.dn[m] = legs.length[m] * std::cos(azimuth);
        sumE += legs.de[m];
        sumN += legs.dn[m];
        legs.total += legs.length[m];
    }
    const Place& start = *m_setUps[chain.setUps.front()].at;
    legs.missE = start.e + sumE - chain.closesOn.e;
    legs.missN = start.n + sumN - chain.closesOn.n;
    RiseOfLegs(chain, legs);
    return legs;
}

// Each leg's rise as the station ahead was computed from the one behind, averaged with the rise
// the station ahead observed back when it sighted the one behind as its backsight: refraction and
// the earth's curvature cancel between the two, and each end's reading errors halve.
void CCoordinateEngine::RiseOfLegs(const ClosedChain& chain, Legs& legs) const {
    const std::size_t count = chain.setUps.size();
    const Place& start = *m_setUps[chain.setUps.front()].at;
    if (!start.h || !chain.closesOn.h || !chain.closingDh) return;
    double sum = 0;
    for (std::size_t m = 0; m < count; ++m) {
        const SetUp& from = m_setUps[chain.setUps[m]];
        const bool closingLeg = m + 1 == count;
        const std::optional<double> ahead = closingLeg ? std::optional(*chain.closesOn.h + *chain.closingDh)
                                                       : m_setUps[chain.setUps[m + 1]].at->h;
        if (!from.at->h || !ahead) return;
        double rise = *ahead - *from.at->h;
        const std::uint32_t back = closingLeg ? chain.closingSetUp : chain.setUps[m + 1];
        if (back != kNone) {
            const SetUp& sighted = m_setUps[back];
            const std::uint32_t behind = m_names.Find(from.station);
            const auto measured = std::find_if(sighted.risesTo.begin(), sighted.risesTo.end(),
                                               [behind](const auto& r) { return r.first == behind; });
            if (measured != sighted.risesTo.end()) {
                rise = (rise - measured->second) / 2;
                ++legs.reciprocal;
            }
        }
        legs.dh.push_back(rise);
        sum += rise;
    }
    legs.missH = *start.h + sum - *chain.closesOn.h;
}

// The balanced misclosure and the precision it gives, each misclosure against its tolerance, and
// outside them the likely cause.
void CCoordinateEngine::HoldToTolerances(const ClosedChain& chain, Traverse& traverse) const {
    const Legs legs = BalancedLegs(chain);
    traverse.balancedDe = legs.missE;
    traverse.balancedDn = legs.missN;
    // Not hypot, which not every C library rounds alike: the figure is the same on every system.
    traverse.balancedTotal = std::sqrt(legs.missE * legs.missE + legs.missN * legs.missN);
    if (legs.missH) {
        traverse.dh = legs.missH;
        traverse.reciprocalLegs = legs.reciprocal;
    }
    if (*traverse.balancedTotal > 0) traverse.precision = traverse.length / *traverse.balancedTotal;
    FillSheet(chain, legs, traverse);
    bool within = true;
    if (traverse.angular) {
        traverse.angularTolerance = m_tolerances.Angular(chain.setUps.size() + 1);
        within = std::fabs(*traverse.angular) <= *traverse.angularTolerance;
    }
    traverse.precisionTolerance = m_tolerances.linear;
    if (traverse.precision && *traverse.precision < m_tolerances.linear) within = false;
    traverse.within = within;
    if (!within) traverse.likelyBlunder = LikelyBlunder(chain, traverse, legs);
}

// The sheet from the same legs the balance and the adjustment use, so that its figures are theirs:
// each angle from the bearings carried in and out of its station, the corrected bearings, and the
// compass rule's corrections run from the start to the close.
void CCoordinateEngine::FillSheet(const ClosedChain& chain, const Legs& legs, Traverse& traverse) const {
    const std::size_t count = chain.setUps.size();
    const double share = Share(chain.angular, count);
    const auto whole = [](double degrees) {
        const double turn = std::fmod(degrees, 360.0);
        return turn < 0 ? turn + 360.0 : turn;
    };
    // The bearing of each leg as the observations carried it, before any correction.
    std::vector<double> carried(count);
    for (std::size_t m = 0; m < count; ++m) {
        const bool closingLeg = m + 1 == count;
        const double direction =
            closingLeg ? chain.closingDirection : m_setUps[chain.setUps[m + 1]].legDirection;
        carried[m] = *m_setUps[chain.setUps[m]].orientation + direction;
    }
    const SetUp& start = m_setUps[chain.setUps.front()];
    Place run = *start.at;
    traverse.sheet.clear();
    for (std::size_t m = 0; m < count; ++m) {
        Traverse::SheetRow row;
        if (m == 0 && start.backsight) {
            traverse.backsight = start.backsight->target;
            traverse.backsightBearing = whole(*start.orientation + start.backsight->direction);
            row.angle = whole(carried[0] - *traverse.backsightBearing);
        } else if (m > 0) {
            row.angle = whole(carried[m] - carried[m - 1] - 180.0);
        }
        row.correction = share;
        row.bearing = whole(carried[m] + static_cast<double>(m + 1) * share);
        row.distance = legs.length[m];
        row.de = legs.de[m];
        row.dn = legs.dn[m];
        const double part = legs.total > 0 ? legs.length[m] / legs.total : 0.0;
        row.correctionE = -legs.missE * part;
        row.correctionN = -legs.missN * part;
        row.e = run.e;
        row.n = run.n;
        run.e += legs.de[m] + *row.correctionE;
        run.n += legs.dn[m] + *row.correctionN;
        traverse.sheet.push_back(row);
    }
    Traverse::SheetRow close;
    close.e = chain.closesOn.e;
    close.n = chain.closesOn.n;
    if (chain.angular && !chain.foresight.empty()) {
        const std::optional<Located> fore = Find(chain.foresight);
        traverse.foresight = chain.foresight;
        traverse.foresightBearing = whole(Azimuth(chain.closesOn, fore->at));
        // The angle that carries the last leg onto the foresight, less the misclosure it leaves.
        close.angle = whole(*traverse.foresightBearing + *chain.angular - carried[count - 1] - 180.0);
        close.correction = share;
    }
    traverse.sheet.push_back(close);
}

// One gross error explains a misclosure that tolerances refuse. An angle wrong at one station turns
// the rest of the traverse about that station: computed from its start and from its end (the
// polygon set on the closing place with the closing azimuth), the traverse agrees there. Without a
// closing azimuth, that station is one whose distances to the computed and to the known close are
// equal. A distance wrong on one leg moves the rest along that leg: the misclosure left after the
// angular balance lies along it. The candidate that leaves the least unexplained is named.
std::string CCoordinateEngine::LikelyBlunder(const ClosedChain& chain, const Traverse& traverse,
                                             const Legs& legs) const {
    const std::size_t count = chain.setUps.size();
    std::vector<Place> at;  // the stations as computed, then the computed close
    for (const std::uint32_t setUp : chain.setUps) at.push_back(*m_setUps[setUp].at);
    at.push_back({chain.closesOn.e + *traverse.de, chain.closesOn.n + *traverse.dn, std::nullopt});
    const Place& computedClose = at.back();
    const Place& knownClose = chain.closesOn;
    const bool angleOutside = traverse.angular && std::fabs(*traverse.angular) > *traverse.angularTolerance;

    double best = std::numeric_limits<double>::infinity();
    std::string words;
    if (angleOutside) {
        for (std::size_t i = 0; i <= count; ++i) {
            const Place fromEnd = Turned(computedClose, at[i], -*traverse.angular);
            const double apart = std::hypot(at[i].e - fromEnd.e - knownClose.e + computedClose.e,
                                            at[i].n - fromEnd.n - knownClose.n + computedClose.n);
            if (apart >= best) continue;
            best = apart;
            words = "the angle at " + traverse.stations[i] + " (" + Fixed(*traverse.angular * 3600, 1) +
                    "\"): the traverse computed from its start and from its end agrees there to " +
                    Fixed(apart, 3) + " m";
        }
        return "likely " + words;
    }
    if (!traverse.angular) {
        for (std::size_t i = 0; i < count; ++i) {
            const double unexplained =
                std::fabs(std::hypot(computedClose.e - at[i].e, computedClose.n - at[i].n) -
                          std::hypot(knownClose.e - at[i].e, knownClose.n - at[i].n));
            if (unexplained >= best) continue;
            best = unexplained;
            const double turn = Turn(Azimuth(at[i], knownClose) - Azimuth(at[i], computedClose));
            words = "the angle at " + traverse.stations[i] + " (" + Fixed(-turn * 3600, 1) +
                    "\"): turned about it by that much, the traverse closes to within " +
                    Fixed(unexplained, 3) + " m";
        }
    }
    for (std::size_t m = 0; m < count; ++m) {
        if (legs.length[m] <= 0) continue;
        const double alongE = legs.de[m] / legs.length[m], alongN = legs.dn[m] / legs.length[m];
        const double along = legs.missE * alongE + legs.missN * alongN;
        const double across = std::fabs(legs.missE * alongN - legs.missN * alongE);
        if (across >= best) continue;
        best = across;
        words = "the distance " + traverse.stations[m] + " " + traverse.stations[m + 1] + " (" +
                Fixed(along, 3) + " m): the misclosure after the angular balance lies along that leg to " +
                Fixed(across, 3) + " m";
    }
    return words.empty() ? std::string() : "likely " + words;
}

void CCoordinateEngine::Adjust(FileOutcome& outcome) {
    std::vector<std::optional<double>> turn(m_setUps.size());
    for (const ClosedChain& chain : m_closed) {
        if (!chain.within) continue;  // a blunder is not shared out among good observations
        AdjustChain(chain, turn);
        outcome.traverses[chain.traverse].adjusted = true;
    }
    Reradiate(turn);
}

// The angular misclosure shared equally among the angles, then the linear one among the legs in
// proportion to their lengths (the compass rule).
void CCoordinateEngine::AdjustChain(const ClosedChain& chain, std::vector<std::optional<double>>& turn) {
    const Legs legs = BalancedLegs(chain);
    const std::size_t count = chain.setUps.size();
    const double share = Share(chain.angular, count);
    // The angles up to a station corrected its backsight, and so its side shots, which were turned
    // from that backsight.
    for (std::size_t m = 0; m < count; ++m) turn[chain.setUps[m]] = static_cast<double>(m) * share;
    Place run = *m_setUps[chain.setUps.front()].at;
    for (std::size_t m = 0; m + 1 < count; ++m) {
        const double part = legs.total > 0 ? legs.length[m] / legs.total : 0.0;
        run.e += legs.de[m] - legs.missE * part;
        run.n += legs.dn[m] - legs.missN * part;
        if (legs.missH) *run.h += legs.dh[m] - *legs.missH * part;
        SetUp& setUp = m_setUps[chain.setUps[m + 1]];
        Entry& entry = m_entries[EntryOf(setUp.station)];
        entry.first = run.e;
        entry.second = run.n;
        if (legs.missH) entry.h = run.h;
        entry.source = Source::Adjusted;  // its E and N kept from now on
        entry.onTraverse = true;
    }
}

// Every other computed position again, from its set-up's station and orientation as they now are.
void CCoordinateEngine::Reradiate(const std::vector<std::optional<double>>& turn) {
    std::uint32_t current = kNone;
    Place at;
    double orientation = 0;
    bool moved = false;
    std::optional<double> lift;  // how far the station rose
    m_computed.ForEach([&](std::uint32_t id) {
        Entry& entry = m_entries[id];
        if (entry.source == Source::File || entry.onTraverse || entry.intersected) return;
        if (entry.SetUp() != current) {
            current = entry.SetUp();
            const SetUp& setUp = m_setUps[current];
            const Entry* station = Placed(setUp.station);
            at = setUp.source == Source::File || !station ? *setUp.at : PlaceOf(*station);
            orientation = *setUp.orientation + turn[current].value_or(0.0);
            if (!turn[current]) orientation = Reoriented(setUp, at).value_or(orientation);
            lift = at.h && setUp.at->h ? std::optional(*at.h - *setUp.at->h) : std::nullopt;
            moved = at.e != setUp.at->e || at.n != setUp.at->n || lift.value_or(0) != 0 ||
                    std::fabs(Turn(orientation - *setUp.orientation)) > kSameTurn;
        }
        if (!moved) return;
        const double azimuth = (orientation + DirectionOf(entry)) * kDegree;
        const double horizontal = HorizontalOf(entry);
        entry.first = at.e + horizontal * std::sin(azimuth);
        entry.second = at.n + horizontal * std::cos(azimuth);
        // A side shot rises from its station as it did: it moves up or down with it.
        if (entry.h && lift) *entry.h += *lift;
        entry.source = Source::Adjusted;  // its E and N kept from now on
    });
}

}  // namespace tsimport::coordinates

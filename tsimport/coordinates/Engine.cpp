#include "tsimport/coordinates/Engine.h"

#include "tsimport/coordinates/Angles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

namespace tsimport::coordinates {

namespace {

// No survey reaches this far from its origin; coordinates beyond it are a mistake of the file.
constexpr double kFarthest = 1e9;
constexpr double kTallestInstrument = 1e3;
// Two places closer than this are one: no direction can be taken between them.
constexpr double kSamePlace = 1e-4;
// Observations held while a set-up waits for its orientation; more are left uncomputed.
constexpr std::size_t kMostPending = std::size_t{1} << 16;
// Direction-only sights of one place tried for an intersection.
constexpr std::uint8_t kMostRays = 16;
// Sights held by set-ups that wait for a later one to place their station or a place to orient on.
constexpr std::size_t kMostWaiting = std::size_t{1} << 18;

bool Usable(std::optional<double> value, double limit) { return value && std::fabs(*value) <= limit; }

std::optional<Place> FilePlace(std::optional<double> e, std::optional<double> n, std::optional<double> h) {
    if (!Usable(e, kFarthest) || !Usable(n, kFarthest)) return std::nullopt;
    Place place{*e, *n, std::nullopt};
    if (Usable(h, kFarthest)) place.h = h;
    return place;
}

bool Apart(const Place& a, const Place& b) { return std::hypot(a.e - b.e, a.n - b.n) > kSamePlace; }

// The distance between two places, by the square root, which every C library rounds alike (hypot
// does not), so that what is written from it is the same bytes on every system.
double Between(const Place& a, const Place& b) {
    const double de = b.e - a.e, dn = b.n - a.n;
    return std::sqrt(de * de + dn * dn);
}

// Where a sight puts a place in E and N. One function, kept out of line, for the first computation
// and for every later one of a place the engine keeps as its sight, so that all give the same doubles.
[[gnu::noinline]] Place RadiatedPlane(const Place& from, double orientation, double direction,
                                      double horizontal) {
    const double azimuth = (orientation + direction) * kDegree;
    return {from.e + horizontal * std::sin(azimuth), from.n + horizontal * std::cos(azimuth), std::nullopt};
}

Place Radiated(const Place& from, double orientation, std::optional<double> instrumentHeight,
               const Polar& polar) {
    Place place = RadiatedPlane(from, orientation, polar.direction, polar.horizontal);
    if (from.h && instrumentHeight && polar.rise && polar.targetHeight) {
        place.h = *from.h + *instrumentHeight + *polar.rise - *polar.targetHeight;
    }
    return place;
}

std::string Count(std::size_t count, const char* one) {
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

}  // namespace

// By the enumeration's value.
constexpr std::string_view kSourceNames[] = {"file", "computed", "adjusted", "resected", "intersected"};
constexpr std::string_view kClosureNames[] = {"open", "loop", "link"};

std::string_view NameOf(Source source) { return kSourceNames[static_cast<int>(source)]; }

std::string_view NameOf(Closure closure) { return kClosureNames[static_cast<int>(closure)]; }

CCoordinateEngine::CCoordinateEngine(Reading reading, Adjustment adjustment, Instrument instrument)
    : m_reading(std::move(reading)), m_adjustment(adjustment), m_instrument(instrument) {}

void CCoordinateEngine::BeginFile() {
    m_names.Clear();
    m_entries.Clear();
    m_codes.Clear();
    m_computed.Clear();
    m_setUps = {};
    m_pending = {};
    m_waiting = {};
    m_waitingSights = 0;
    m_rays = {};
    m_placedCount = 0;
    m_checks = {};
    m_notes = {};
    m_orientations = {};
    m_faces = {};
    m_breaches = {};
    m_closed = {};
    m_reduced = {};
    m_faceOf = {};
}

std::uint32_t CCoordinateEngine::Entry::Numbered(std::uint32_t number, const char* what) {
    if (number >= kMostNumbered) {
        throw std::length_error(std::string("a file of more ") + what + " than the computation can hold (" +
                                std::to_string(kMostNumbered) + ")");
    }
    return number;
}

Place CCoordinateEngine::PlaceOf(const Entry& entry) const {
    if (entry.source != Source::Computed) return {entry.first, entry.second, entry.h};
    const SetUp& from = m_setUps[entry.SetUp()];
    Place place = RadiatedPlane(*from.at, *from.orientation, entry.first, entry.second);
    place.h = entry.h;
    return place;
}

std::uint32_t CCoordinateEngine::EntryOf(std::string_view name) {
    const std::uint32_t id = m_names.Add(name);
    if (id == m_entries.Size()) m_entries.Add();
    return id;
}

const CCoordinateEngine::Entry* CCoordinateEngine::Placed(std::string_view name) const {
    const std::uint32_t id = m_names.Find(name);
    return id != CNames::kNone && m_entries[id].placed ? &m_entries[id] : nullptr;
}

std::optional<Located> CCoordinateEngine::Find(std::string_view name) const {
    const Entry* entry = Placed(name);
    if (!entry) return std::nullopt;
    return LocatedOf(*entry);
}

void CCoordinateEngine::Point(std::string_view name, std::optional<double> e, std::optional<double> n,
                              std::optional<double> h) {
    const auto at = FilePlace(e, n, h);
    if (!at) return;
    Entry& entry = m_entries[EntryOf(name)];
    if (entry.placed) return;  // the first point of a name counts
    entry.placed = true;
    KeepPlace(entry, *at);
}

// A set-up on a place an earlier set-up placed: a leg of a traverse, unless it was intersected.
void CCoordinateEngine::StandOn(SetUp& setUp, const Entry& entry) const {
    setUp.at = PlaceOf(entry);
    setUp.source = entry.source;
    if (entry.intersected) return;
    setUp.from = entry.SetUp();
    setUp.legDirection = DirectionOf(entry);
    setUp.legHorizontal = HorizontalOf(entry);
}

std::optional<Located> CCoordinateEngine::Station(std::string_view name, std::optional<double> e,
                                                  std::optional<double> n, std::optional<double> h,
                                                  std::optional<double> instrumentHeight) {
    EndSetUp();
    SetUp setUp;
    setUp.station = name;
    if (Usable(instrumentHeight, kTallestInstrument)) setUp.instrumentHeight = instrumentHeight;
    Entry& entry = m_entries[EntryOf(name)];
    entry.station = true;
    if (const auto own = FilePlace(e, n, h)) {
        if (entry.placed && entry.source != Source::File && entry.SetUp() != kNone) {
            // Observed before it was set up: its own coordinates are the known ones, and what the
            // observation made of it is a check on them (the close of a traverse onto it).
            const SetUp& from = m_setUps[entry.SetUp()];
            const Place was = PlaceOf(entry);
            m_checks.push_back({entry.SetUp(), from.station, std::string(name), true, was.e - own->e,
                                was.n - own->n,
                                was.h && own->h ? std::optional(*was.h - *own->h) : std::nullopt,
                                DirectionOf(entry), HorizontalOf(entry)});
            entry.placed = false;
        }
        if (!entry.placed) {
            const bool awaited = entry.awaited;
            entry = Entry{};
            entry.placed = true;
            if (awaited) ++m_placedCount;
            KeepPlace(entry, *own);
            entry.station = true;
        }
        setUp.at = *own;
    } else if (entry.placed) {
        StandOn(setUp, entry);
    }
    m_setUps.push_back(std::move(setUp));
    if (!m_setUps.back().at) return std::nullopt;
    Located located;
    located.at = *m_setUps.back().at;
    located.source = m_setUps.back().source;
    located.station = true;
    return located;
}

void CCoordinateEngine::Observation(std::string_view target, const Values& values, std::string_view code,
                                    std::optional<std::int64_t> line) {
    if (m_setUps.empty()) return;  // before any station: no set-up to radiate from
    SetUp& setUp = m_setUps.back();
    if (target == setUp.station) return;
    m_pending.push_back({EntryOf(target), code.empty() ? CNames::kNone : m_codes.Add(code), values, line});
    if (m_pending.size() >= kMostPending) {
        // A set-up of this many sights is computed in parts; the faces of a target are paired
        // within a part.
        const auto index = static_cast<std::uint32_t>(m_setUps.size() - 1);
        if (!Settle(index, m_pending)) setUp.uncomputed += m_pending.size();
        m_pending.clear();
    }
}

double Across(const Orientation& orientation) {
    return orientation.deviation * kDegree * orientation.distance;
}

CheckTolerances CheckTolerancesOf(const Instrument& instrument, double distance,
                                  std::optional<double> check) {
    const double angle = instrument.angleSeconds / 3600.0 * kDegree;  // radians
    const double centring = instrument.centringMm / 1000.0;
    const double sigmaDistance = instrument.DistanceSigma(distance);
    const double across = angle * distance;
    CheckTolerances tolerances;
    // The instrument and the reflector are each centred over their marks.
    tolerances.horizontal = 3 * std::sqrt(sigmaDistance * sigmaDistance + 2 * centring * centring);
    tolerances.height = 3 * std::sqrt(across * across + 2 * centring * centring);
    tolerances.position =
        3 * std::sqrt(sigmaDistance * sigmaDistance + across * across + 2 * centring * centring);
    const double centred = distance > 0 ? std::sqrt(2.0) * centring / distance : 0.0;  // radians
    tolerances.orientation = 3 * std::sqrt(angle * angle + centred * centred) / kDegree;
    tolerances.face = 3 * std::sqrt(2.0) * instrument.angleSeconds / 3600.0;
    tolerances.round = tolerances.face;
    if (check) tolerances.horizontal = tolerances.height = tolerances.position = *check;
    return tolerances;
}

namespace {

std::string Seconds(double degrees) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f\"", degrees * 3600.0);
    return text;
}

std::string Millimetres(double metres) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f mm", metres * 1000.0);
    return text;
}

std::optional<double> Median(std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    const std::size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half), values.end());
    const double upper = values[half];
    if (values.size() % 2 == 1) return upper;
    return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half)) + upper) /
           2;
}

// The mean of offsets from a reference, kept apart by face.
struct FaceSum {
    double direction = 0, zenith = 0;
    std::size_t directions = 0, zeniths = 0;
};

}  // namespace

void CCoordinateEngine::Breached(std::optional<std::int64_t> line, std::string text) {
    m_breaches.push_back({line, std::move(text)});
}

// The sights of each target reduced to one, in the order the targets were first sighted: face
// right turned half a turn, the faces and rounds averaged, the collimation and index error found.
std::vector<CCoordinateEngine::Group> CCoordinateEngine::Grouped(std::uint32_t index,
                                                                 const std::vector<Pending>& sights) {
    SetUp& setUp = m_setUps[index];
    struct Sum {
        double reference = 0;  // the first sight's face-left direction
        bool referenceFaceRight = false;
        FaceSum face[2];
        double horizontal = 0, rise = 0;
        std::size_t distances = 0, rises = 0;
    };
    std::vector<Group> groups;
    std::vector<Sum> sums;
    // At most one group per sight: no regrowth, and no copies of the groups made so far.
    groups.reserve(sights.size());
    sums.reserve(sights.size());
    // Kept from set-up to set-up, not made again for each: every sight's place is written before
    // it is read (faceOf only for sights with a direction, the only ones it is read for).
    if (m_reduced.size() < sights.size()) {
        m_reduced.resize(sights.size());
        m_faceOf.resize(sights.size());
    }
    std::vector<Reduced>& reduced = m_reduced;
    std::vector<std::uint8_t>& faceOf = m_faceOf;
    // The groups by target, in a table of the set-up's own rather than in the targets' entries.
    std::size_t tableSize = 16;
    while (tableSize < 2 * sights.size()) tableSize *= 2;
    m_groupTable.assign(tableSize, {});
    const std::size_t mask = tableSize - 1;
    const auto groupOf = [&](std::uint32_t target) -> std::uint32_t& {
        for (std::size_t at =
                 static_cast<std::size_t>((std::uint64_t{target} * 0x9E37'79B9'7F4A'7C15) >> 40) & mask;
             ; at = (at + 1) & mask) {
            GroupSlot& slot = m_groupTable[at];
            if (slot.target == kNone) slot.target = target;
            if (slot.target == target) return slot.group;
        }
    };
    for (std::size_t k = 0; k < sights.size(); ++k) {
        const Pending& sight = sights[k];
        Reduced& r = reduced[k];
        r = Reduce(sight.values, m_reading);
        if (r.status == Reduction::Absurd) {
            ++setUp.absurd;
            continue;
        }
        if (!r.direction) continue;
        std::uint32_t& slot = groupOf(sight.target);
        if (slot == 0) {
            slot = static_cast<std::uint32_t>(groups.size() + 1);
            Group group;
            group.target = sight.target;
            group.code = sight.code;
            group.line = sight.line;
            group.reduced = r;
            groups.push_back(group);
            Sum sum;
            sum.reference = *r.direction;
            sum.referenceFaceRight = r.faceRight;
            sums.push_back(sum);
        }
        Group& group = groups[slot - 1];
        Sum& sum = sums[slot - 1];
        double offset = Turn(*r.direction - sum.reference);
        bool right = r.faceRight;
        if (!r.zenith && std::fabs(offset) > 90.0) {
            // No vertical angle tells the face: half a turn from the first sight is the other one.
            offset = Turn(offset + 180.0);
            right = !sum.referenceFaceRight;
        } else if (!r.zenith) {
            right = sum.referenceFaceRight;
        }
        faceOf[k] = right ? 1 : 0;
        FaceSum& face = sum.face[right ? 1 : 0];
        face.direction += offset;
        ++face.directions;
        if (r.zenith) {
            face.zenith += *r.zenith;
            ++face.zeniths;
        }
        if (r.status == Reduction::Done) {
            sum.horizontal += r.polar.horizontal;
            ++sum.distances;
            if (r.polar.rise) {
                sum.rise += *r.polar.rise;
                ++sum.rises;
            }
            if (group.reduced.status != Reduction::Done) group.reduced = r;  // its reflector height
        }
        ++group.sights;
    }
    const CheckTolerances tolerances = CheckTolerancesOf(m_instrument, 0, m_tolerances.check);
    Faces faces{index, setUp.station, 0, std::nullopt, std::nullopt};
    // The set-up's errors are the median of its targets': one wrong reading does not move them.
    std::vector<double> collimations, indexErrors;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        Group& group = groups[g];
        const Sum& sum = sums[g];
        const FaceSum& left = sum.face[0];
        const FaceSum& right = sum.face[1];
        const double meanLeft = left.directions ? left.direction / static_cast<double>(left.directions) : 0;
        const double meanRight =
            right.directions ? right.direction / static_cast<double>(right.directions) : 0;
        double direction = sum.reference;
        if (left.directions && right.directions) {
            direction += (meanLeft + meanRight) / 2;
            group.collimation = (meanLeft - meanRight) / 2;
            collimations.push_back(*group.collimation);
            ++faces.targets;
        } else {
            direction += left.directions ? meanLeft : meanRight;
        }
        std::optional<double> zenith;
        if (left.zeniths && right.zeniths) {
            const double zl = left.zenith / static_cast<double>(left.zeniths);
            const double zr = right.zenith / static_cast<double>(right.zeniths);
            zenith = (zl + zr) / 2;
            group.indexError = (zl - zr) / 2;
            indexErrors.push_back(*group.indexError);
        } else if (left.zeniths + right.zeniths > 0) {
            zenith = (left.zenith + right.zenith) / static_cast<double>(left.zeniths + right.zeniths);
        }
        group.zenith = zenith;
        group.reduced.direction = direction;
        if (sum.distances > 0) {
            group.reduced.status = Reduction::Done;
            group.reduced.polar.direction = direction;
            group.reduced.polar.horizontal = sum.horizontal / static_cast<double>(sum.distances);
            group.reduced.polar.rise =
                sum.rises > 0 ? std::optional(sum.rise / static_cast<double>(sum.rises)) : std::nullopt;
        }
        if (group.sights < 2) continue;
        // Rounds: each sight of a face against the mean of that face.
        const double means[2] = {meanLeft, meanRight};
        for (std::size_t k = 0; k < sights.size(); ++k) {
            if (sights[k].target != group.target || !reduced[k].direction) continue;
            if (reduced[k].status == Reduction::Absurd) continue;
            double offset = Turn(*reduced[k].direction - sum.reference);
            if (!reduced[k].zenith && std::fabs(offset) > 90.0) offset = Turn(offset + 180.0);
            const double off = Turn(offset - means[faceOf[k]]);
            if (std::fabs(off) > tolerances.round) {
                Breached(sights[k].line, "station " + setUp.station + ", target " +
                                             std::string(m_names[group.target]) +
                                             ": this round's direction is " + Seconds(off) +
                                             " from the mean of its face, beyond the tolerance of " +
                                             Seconds(tolerances.round));
            }
        }
    }
    faces.collimation = Median(collimations);
    faces.indexError = Median(indexErrors);
    if (faces.collimation || faces.indexError) {
        // A target's face difference against the set-up's: a wrong reading in one face stands out.
        for (const Group& group : groups) {
            if (group.collimation && faces.collimation &&
                std::fabs(2 * (*group.collimation - *faces.collimation)) > tolerances.face) {
                Breached(group.line,
                         "station " + setUp.station + ", target " + std::string(m_names[group.target]) +
                             ": face left minus face right is " + Seconds(2 * *group.collimation) +
                             ", the set-up's " + Seconds(2 * *faces.collimation) +
                             ", beyond the tolerance of " + Seconds(tolerances.face));
            }
            if (group.indexError && faces.indexError &&
                std::fabs(2 * (*group.indexError - *faces.indexError)) > tolerances.face) {
                Breached(group.line,
                         "station " + setUp.station + ", target " + std::string(m_names[group.target]) +
                             ": the zenith angles of the two faces give an index error of " +
                             Seconds(*group.indexError) + ", the set-up's " + Seconds(*faces.indexError) +
                             ", beyond the tolerance of " + Seconds(tolerances.face / 2));
            }
        }
        m_faces.push_back(std::move(faces));
    }
    return groups;
}

// The set-up is oriented on the mean, weighted by distance, of the orientation angles of its sights
// to places that have a position: those of the file where it sees any, else the computed ones. A
// station placed by an earlier set-up carries the traverse's orientation: it is oriented on its
// sight back to that set-up's station, and its other sights are listed with no weight.
void CCoordinateEngine::Orient(std::uint32_t index, const std::vector<Group>& groups) {
    SetUp& setUp = m_setUps[index];
    struct Candidate {
        const Group* group;
        double angle, distance;
        bool known;
        double weight = 0;
    };
    std::vector<Candidate> candidates;
    for (const Group& group : groups) {
        const Entry& entry = m_entries[group.target];
        if (!entry.placed || !group.reduced.direction) continue;
        const Place to = PlaceOf(entry);
        if (!Apart(to, *setUp.at)) continue;
        candidates.push_back({&group, Turn(Azimuth(*setUp.at, to) - *group.reduced.direction),
                              Between(*setUp.at, to), entry.source == Source::File});
    }
    if (candidates.empty()) return;
    bool any = false;
    if (setUp.from != kNone) {
        const std::uint32_t back = m_names.Find(m_setUps[setUp.from].station);
        for (Candidate& c : candidates) {
            if (c.group->target == back && !any) {
                c.weight = 1;
                any = true;
            }
        }
    }
    const bool anyKnown =
        std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.known; });
    if (!any) {
        for (Candidate& c : candidates) {
            if (c.known || !anyKnown) c.weight = c.distance;
        }
    }
    double total = 0, sum = 0;
    const Candidate* first = nullptr;
    for (const Candidate& c : candidates) {
        if (c.weight <= 0) continue;
        if (!first) first = &c;
        total += c.weight;
        sum += c.weight * Turn(c.angle - first->angle);
    }
    const double mean = Turn(first->angle + sum / total);
    setUp.orientation = mean;
    for (const Candidate& c : candidates) {
        const Reduced& to = c.group->reduced;
        if (to.status == Reduction::Done && setUp.instrumentHeight && to.polar.rise &&
            to.polar.targetHeight) {
            setUp.risesTo.emplace_back(c.group->target,
                                       *setUp.instrumentHeight + *to.polar.rise - *to.polar.targetHeight);
        }
    }
    setUp.backsight =
        Sight{std::string(m_names[first->group->target]), *first->group->reduced.direction, first->known};
    std::size_t used = 0;
    for (const Candidate& c : candidates) used += c.weight > 0 ? 1 : 0;
    for (const Candidate& c : candidates) {
        const std::string target(m_names[c.group->target]);
        const double deviation = Turn(c.angle - mean);
        // A bearing as a surveyor writes it, from 0 to 360 degrees.
        const auto whole = [](double degrees) { return degrees < 0 ? degrees + 360.0 : degrees; };
        Orientation row{index,      setUp.station,    target,      whole(c.angle), deviation,
                        c.distance, c.weight / total, whole(mean), c.group->line,  false};
        if (c.weight > 0) {
            setUp.oriented.push_back({c.group->target, *c.group->reduced.direction, c.weight});
            const double tolerance = CheckTolerancesOf(m_instrument, c.distance).orientation;
            if (used > 1 && std::fabs(deviation) > tolerance) {
                row.beyond = true;
                Breached(c.group->line,
                         "station " + setUp.station + ", target " + target + ": the orientation is " +
                             Seconds(deviation) + " (" + Millimetres(Across(row)) +
                             ") from the set-up's mean, beyond the tolerance of " + Seconds(tolerance));
            }
        }
        m_orientations.push_back(std::move(row));
    }
}

bool CCoordinateEngine::Settle(std::uint32_t index, const std::vector<Pending>& sights) {
    SetUp& setUp = m_setUps[index];
    if (!setUp.at) return false;
    const std::size_t facesBefore = m_faces.size(), breachesBefore = m_breaches.size();
    const std::size_t orientationsBefore = m_orientations.size();
    const std::size_t absurdBefore = setUp.absurd;
    const std::vector<Group> groups = Grouped(index, sights);
    if (!setUp.orientation) Orient(index, groups);
    if (!setUp.orientation) {
        // Nothing to orient on yet: what this part found is found again when it is computed.
        m_faces.resize(facesBefore);
        m_breaches.resize(breachesBefore);
        m_orientations.resize(orientationsBefore);
        setUp.absurd = absurdBefore;
        return false;
    }
    for (const Group& group : groups) Radiate(index, group);
    return true;
}

void CCoordinateEngine::Radiate(std::uint32_t index, const Group& group) {
    SetUp& setUp = m_setUps[index];
    const std::uint32_t id = group.target;
    Entry& entry = m_entries[id];
    entry.sighted = true;
    if (group.reduced.status != Reduction::Done) {
        if (entry.placed || !group.reduced.direction) return;
        // A direction alone: a ray towards the place, for an intersection.
        if (m_rays.size() >= kMostPending) return;
        m_rays.push_back(
            {id, index, *setUp.at, Turn(*setUp.orientation + *group.reduced.direction), group.zenith,
             setUp.instrumentHeight,
             group.reduced.polar.targetHeight ? group.reduced.polar.targetHeight : m_reading.targetHeight});
        if (entry.rays <= kMostRays) ++entry.rays;
        // Past a few rays that do not cross, more of them will not either.
        if (entry.rays >= 2 && entry.rays <= kMostRays) Intersect(id);
        return;
    }
    const Polar& polar = group.reduced.polar;
    const Place at = Radiated(*setUp.at, *setUp.orientation, setUp.instrumentHeight, polar);
    if (entry.placed) {
        // Seen before: the first position stays, and the difference is a check.
        const Place first = PlaceOf(entry);
        Check check{index,
                    setUp.station,
                    std::string(m_names[id]),
                    entry.source == Source::File,
                    at.e - first.e,
                    at.n - first.n,
                    at.h && first.h ? std::optional(*at.h - *first.h) : std::nullopt,
                    polar.direction,
                    polar.horizontal};
        const double between = Between(*setUp.at, first);
        check.dHorizontal = polar.horizontal - between;
        check.orienting = std::any_of(setUp.oriented.begin(), setUp.oriented.end(),
                                      [&](const SetUp::Used& used) { return used.target == id; });
        check.line = group.line;
        // Only between two places of the file is a difference the sight's alone; elsewhere it
        // carries what placed the station or the target, which the traverses answer for.
        if (check.known && setUp.source == Source::File) {
            const CheckTolerances tolerances =
                CheckTolerancesOf(m_instrument, polar.horizontal, m_tolerances.check);
            const std::string about = "station " + setUp.station + ", target " + check.target + ": ";
            if (std::fabs(*check.dHorizontal) > tolerances.horizontal) {
                check.beyond = true;
                Breached(check.line,
                         about + "the horizontal distance measured is " + Millimetres(*check.dHorizontal) +
                             " from the one between the known positions, beyond the tolerance of " +
                             Millimetres(tolerances.horizontal));
            }
            if (check.dh && std::fabs(*check.dh) > tolerances.height) {
                check.beyond = true;
                Breached(check.line, about + "the height difference measured is " + Millimetres(*check.dh) +
                                         " from the one between the known heights, beyond the tolerance of " +
                                         Millimetres(tolerances.height));
            }
            const double off = std::hypot(check.de, check.dn);
            if (!check.orienting && off > tolerances.position) {
                check.beyond = true;
                Breached(check.line, about + "the position it gives is " + Millimetres(off) +
                                         " from the known one, beyond the tolerance of " +
                                         Millimetres(tolerances.position));
            }
        }
        m_checks.push_back(std::move(check));
        return;
    }
    entry.placed = true;
    if (entry.awaited) ++m_placedCount;
    entry.source = Source::Computed;
    if (group.code != CNames::kNone) entry.SetCode(group.code);
    entry.SetSetUp(index);
    // Its E and N are the set-up's to give again; the sight is kept instead.
    entry.first = polar.direction;
    entry.second = polar.horizontal;
    entry.h = at.h;
    m_computed.Add(id);
}

// Where the rays of a place from different stations cross, by least squares over all of them.
void CCoordinateEngine::Intersect(std::uint32_t target) {
    Entry& entry = m_entries[target];
    if (entry.placed) return;
    double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
    std::vector<const Ray*> rays;
    for (const Ray& ray : m_rays) {
        if (ray.target != target) continue;
        rays.push_back(&ray);
        // The normal of the ray: the squared distance from it is (n . (p - from))^2.
        const double azimuth = ray.azimuth * kDegree;
        const double ne = std::cos(azimuth), nn = -std::sin(azimuth);
        a11 += ne * ne;
        a12 += ne * nn;
        a22 += nn * nn;
        const double c = ne * ray.from.e + nn * ray.from.n;
        b1 += ne * c;
        b2 += nn * c;
    }
    // Rays that meet at less than this cut the place too finely to give it.
    constexpr double kNarrowest = 5.0;
    bool crossing = false;
    for (std::size_t i = 0; i < rays.size() && !crossing; ++i) {
        for (std::size_t j = i + 1; j < rays.size(); ++j) {
            const double cut = std::fabs(std::sin((rays[i]->azimuth - rays[j]->azimuth) * kDegree));
            if (Apart(rays[i]->from, rays[j]->from) && cut > std::sin(kNarrowest * kDegree)) crossing = true;
        }
    }
    const double det = a11 * a22 - a12 * a12;
    if (!crossing || std::fabs(det) < 1e-12) return;
    Place at{(b1 * a22 - b2 * a12) / det, (a11 * b2 - a12 * b1) / det, std::nullopt};
    double heights = 0;
    std::size_t count = 0;
    for (const Ray* ray : rays) {
        if (!ray->from.h || !ray->zenith || !ray->instrumentHeight || !ray->targetHeight) continue;
        const double tangent = std::tan(*ray->zenith * kDegree);
        if (std::fabs(tangent) < 1e-9) continue;
        // On the ground, where the zenith angle was measured, not on the grid.
        const double horizontal = Between(ray->from, at) / m_reading.scale;
        double rise = horizontal / tangent;
        if (m_reading.refraction) rise += CurvatureAndRefraction(horizontal, *m_reading.refraction);
        heights += *ray->from.h + *ray->instrumentHeight + rise - *ray->targetHeight;
        ++count;
    }
    if (count > 0) at.h = heights / static_cast<double>(count);
    entry.placed = true;
    entry.intersected = true;
    if (entry.awaited) ++m_placedCount;
    KeepPlace(entry, at);
    entry.source = Source::Intersected;
    entry.SetSetUp(rays.front()->setUp);
    m_computed.Add(target);
}

// The set-ups that waited, computed as soon as what they need is placed, until nothing more is.
void CCoordinateEngine::Retry() {
    std::size_t seen = SIZE_MAX;
    while (seen != m_placedCount && !m_waiting.empty()) {
        seen = m_placedCount;
        for (std::size_t w = 0; w < m_waiting.size();) {
            Waiting& waiting = m_waiting[w];
            SetUp& setUp = m_setUps[waiting.setUp];
            const SetUp before = setUp;
            if (!setUp.at) {
                const std::uint32_t id = m_names.Find(setUp.station);
                const Entry& entry = m_entries[id];
                if (!entry.placed) {
                    ++w;
                    continue;
                }
                StandOn(setUp, entry);
            }
            if (!Settle(waiting.setUp, waiting.sights)) {
                // Placed but with nothing to orient on: not yet a set-up of a traverse.
                setUp = before;
                ++w;
                continue;
            }
            m_waitingSights -= waiting.sights.size();
            m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(w));
        }
    }
}

void CCoordinateEngine::EndSetUp() {
    if (m_setUps.empty() || m_setUps.back().ended) return;
    const auto index = static_cast<std::uint32_t>(m_setUps.size() - 1);
    m_setUps.back().ended = true;
    // A station without a position that sighted known places may be a free station.
    if (!m_setUps.back().at) TryResect();
    if (!Settle(index, m_pending) && !m_pending.empty()) {
        // It waits for a later set-up to place its station or a place to orient on.
        if (m_waitingSights + m_pending.size() <= kMostWaiting) {
            m_waitingSights += m_pending.size();
            // Only a placement of what it sighted, or of its station, can let it go on.
            m_entries[m_names.Find(m_setUps.back().station)].awaited = true;
            for (const Pending& sight : m_pending) m_entries[sight.target].awaited = true;
            m_waiting.push_back({index, std::exchange(m_pending, {})});
        } else {
            m_setUps.back().uncomputed += m_pending.size();
        }
    }
    m_pending.clear();
    if (m_placedCount != m_retriedAt) Retry();
    m_retriedAt = m_placedCount;
}

std::optional<double> CCoordinateEngine::Reoriented(const SetUp& setUp, const Place& at) const {
    double total = 0, sum = 0;
    std::optional<double> first;
    for (const SetUp::Used& used : setUp.oriented) {
        const Entry& entry = m_entries[used.target];
        if (!entry.placed) continue;
        const Place to = PlaceOf(entry);
        if (!Apart(at, to)) continue;
        const double angle = Azimuth(at, to) - used.direction;
        if (!first) first = angle;
        total += used.weight;
        sum += used.weight * Turn(angle - *first);
    }
    if (!first || total <= 0) return std::nullopt;
    return *first + sum / total;
}

// What could not be computed by the end of the file, once each: the set-ups still waiting, with
// their cause, and every place sighted that nothing placed, with why.
void CCoordinateEngine::NoteUncomputed() {
    for (Waiting& waiting : m_waiting) m_setUps[waiting.setUp].uncomputed += waiting.sights.size();
    for (std::size_t index = 0; index < m_setUps.size(); ++index) {
        SetUp& setUp = m_setUps[index];
        const std::size_t left = setUp.uncomputed;
        if (!setUp.at && left > 0) {
            m_notes.push_back(
                {index, setUp.station,
                 "the station has no position: " + Count(left, "observation") + " not computed"});
        } else if (left > 0) {
            m_notes.push_back({index, setUp.station,
                               "no observed place has a position to orient on: " +
                                   Count(left, "observation") + " not computed"});
        }
        if (setUp.absurd > 0) {
            m_notes.push_back({index, setUp.station,
                               Count(setUp.absurd, "observation") +
                                   " with values not finite or out of range " +
                                   (setUp.absurd == 1 ? "was" : "were") + " not computed"});
        }
    }
    for (const Waiting& waiting : m_waiting) {
        for (const Pending& sight : waiting.sights) m_entries[sight.target].sighted = true;
    }
    for (std::uint32_t id = 0; id < m_entries.Size(); ++id) {
        Entry& entry = m_entries[id];
        if (entry.placed || !entry.sighted || entry.station) continue;
        entry.sighted = false;  // named once
        Note note;
        note.point = m_names[id];
        if (entry.rays == 1) {
            note.text = "sighted by direction alone from one placed set-up; an intersection needs two";
        } else if (entry.rays > 1) {
            note.text =
                "sighted by direction alone, from set-ups whose directions do not cross well enough "
                "to intersect";
        } else {
            note.text = "sighted only from set-ups that could not be computed, or without a direction";
        }
        m_notes.push_back(std::move(note));
    }
}

FileOutcome CCoordinateEngine::EndFile() {
    EndSetUp();
    NoteUncomputed();
    FileOutcome outcome;
    Close(outcome);
    if (m_adjustment == Adjustment::Compass) Adjust(outcome);
    outcome.checks = std::exchange(m_checks, {});
    outcome.notes = std::exchange(m_notes, {});
    outcome.orientations = std::exchange(m_orientations, {});
    outcome.faces = std::exchange(m_faces, {});
    outcome.breaches = std::exchange(m_breaches, {});
    m_pending = {};
    m_waiting = {};
    m_rays = {};
    return outcome;
}

}  // namespace tsimport::coordinates

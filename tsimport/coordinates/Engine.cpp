#include "tsimport/coordinates/Engine.h"

#include "tsimport/coordinates/Angles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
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

bool Usable(std::optional<double> value, double limit) { return value && std::fabs(*value) <= limit; }

std::optional<Place> FilePlace(std::optional<double> e, std::optional<double> n, std::optional<double> h) {
    if (!Usable(e, kFarthest) || !Usable(n, kFarthest)) return std::nullopt;
    Place place{*e, *n, std::nullopt};
    if (Usable(h, kFarthest)) place.h = h;
    return place;
}

bool Apart(const Place& a, const Place& b) { return std::hypot(a.e - b.e, a.n - b.n) > kSamePlace; }

Place Radiated(const Place& from, double orientation, std::optional<double> instrumentHeight,
               const Polar& polar) {
    const double azimuth = (orientation + polar.direction) * kDegree;
    Place place{from.e + polar.horizontal * std::sin(azimuth), from.n + polar.horizontal * std::cos(azimuth),
                std::nullopt};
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
constexpr std::string_view kSourceNames[] = {"file", "computed", "adjusted", "resected"};
constexpr std::string_view kClosureNames[] = {"open", "loop", "link"};

std::string_view NameOf(Source source) { return kSourceNames[static_cast<int>(source)]; }

std::string_view NameOf(Closure closure) { return kClosureNames[static_cast<int>(closure)]; }

CCoordinateEngine::CCoordinateEngine(Reading reading, Adjustment adjustment, Instrument instrument)
    : m_reading(std::move(reading)), m_adjustment(adjustment), m_instrument(instrument) {}

void CCoordinateEngine::BeginFile() {
    m_names.Clear();
    m_entries.Clear();
    m_codes.Clear();
    m_computed = {};
    m_setUps = {};
    m_pending = {};
    m_checks = {};
    m_notes = {};
    m_closed = {};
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

const Located* CCoordinateEngine::Find(std::string_view name) const {
    const Entry* entry = Placed(name);
    return entry ? &entry->located : nullptr;
}

void CCoordinateEngine::Point(std::string_view name, std::optional<double> e, std::optional<double> n,
                              std::optional<double> h) {
    const auto at = FilePlace(e, n, h);
    if (!at) return;
    Entry& entry = m_entries[EntryOf(name)];
    if (entry.placed) return;  // the first point of a name counts
    entry.placed = true;
    entry.located.at = *at;
}

std::optional<Located> CCoordinateEngine::Station(std::string_view name, std::optional<double> e,
                                                  std::optional<double> n, std::optional<double> h,
                                                  std::optional<double> instrumentHeight) {
    EndSetUp();
    SetUp setUp;
    setUp.station = name;
    if (Usable(instrumentHeight, kTallestInstrument)) setUp.instrumentHeight = instrumentHeight;
    Entry& entry = m_entries[EntryOf(name)];
    entry.located.station = true;
    if (const auto own = FilePlace(e, n, h)) {
        if (entry.placed && entry.located.source != Source::File && entry.setUp != kNone) {
            // Observed before it was set up: its own coordinates are the known ones, and what the
            // observation made of it is a check on them (the close of a traverse onto it).
            const SetUp& from = m_setUps[entry.setUp];
            m_checks.push_back(
                {entry.setUp, from.station, std::string(name), true, entry.located.at.e - own->e,
                 entry.located.at.n - own->n,
                 entry.located.at.h && own->h ? std::optional(*entry.located.at.h - *own->h) : std::nullopt,
                 entry.direction, entry.horizontal});
            entry.placed = false;
        }
        if (!entry.placed) {
            entry = Entry{};
            entry.placed = true;
            entry.located.at = *own;
            entry.located.station = true;
        }
        setUp.at = *own;
    } else if (entry.placed) {
        setUp.at = entry.located.at;
        setUp.source = entry.located.source;
        setUp.from = entry.setUp;
        setUp.legDirection = entry.direction;
        setUp.legHorizontal = entry.horizontal;
    }
    m_setUps.push_back(std::move(setUp));
    if (!m_setUps.back().at) return std::nullopt;
    Located located;
    located.at = *m_setUps.back().at;
    located.source = m_setUps.back().source;
    located.station = true;
    return located;
}

void CCoordinateEngine::Observation(std::string_view target, const Values& values, std::string_view code) {
    if (m_setUps.empty()) return;  // before any station: no set-up to radiate from
    SetUp& setUp = m_setUps.back();
    if (target == setUp.station) return;
    if (!setUp.at) {
        // Held: with sights to known places the set-up may be a free station.
        if (m_pending.size() < kMostPending) {
            m_pending.push_back({EntryOf(target), code.empty() ? CNames::kNone : m_codes.Add(code), values});
        } else {
            ++setUp.uncomputed;
        }
        return;
    }
    if (setUp.orientation) {
        Radiate(target, values, code);
        return;
    }
    if (TryOrient(target, values)) {
        std::vector<Pending> pending = std::exchange(m_pending, {});
        for (const Pending& earlier : pending) {
            Radiate(m_names[earlier.target], earlier.values,
                    earlier.code == CNames::kNone ? std::string_view() : m_codes[earlier.code]);
        }
        return;
    }
    if (m_pending.size() < kMostPending) {
        m_pending.push_back({EntryOf(target), code.empty() ? CNames::kNone : m_codes.Add(code), values});
    } else {
        ++setUp.uncomputed;
    }
}

// The first observation of a place with a position orients the set-up.
bool CCoordinateEngine::TryOrient(std::string_view target, const Values& values) {
    SetUp& setUp = m_setUps.back();
    const Entry* known = Placed(target);
    if (!known || !Apart(known->located.at, *setUp.at)) return false;
    const Reduced reduced = Reduce(values, m_reading);
    if (reduced.status == Reduction::Absurd || !reduced.direction) return false;
    setUp.orientation = Turn(Azimuth(*setUp.at, known->located.at) - *reduced.direction);
    setUp.backsight = Sight{std::string(target), *reduced.direction, known->located.source == Source::File};
    const Polar& polar = reduced.polar;
    if (reduced.status == Reduction::Done && setUp.instrumentHeight && polar.rise && polar.targetHeight) {
        setUp.backRise = *setUp.instrumentHeight + *polar.rise - *polar.targetHeight;
    }
    return true;
}

void CCoordinateEngine::Radiate(std::string_view target, const Values& values, std::string_view code) {
    const auto index = static_cast<std::uint32_t>(m_setUps.size() - 1);
    SetUp& setUp = m_setUps.back();
    const Reduced reduced = Reduce(values, m_reading);
    if (reduced.status == Reduction::Absurd) ++setUp.absurd;
    if (reduced.status != Reduction::Done) return;
    const Place at = Radiated(*setUp.at, *setUp.orientation, setUp.instrumentHeight, reduced.polar);
    const std::uint32_t id = EntryOf(target);
    Entry& entry = m_entries[id];
    if (entry.placed) {
        // Seen before: the first position stays, and the difference is a check.
        const Place& first = entry.located.at;
        m_checks.push_back({index, setUp.station, std::string(target), entry.located.source == Source::File,
                            at.e - first.e, at.n - first.n,
                            at.h && first.h ? std::optional(*at.h - *first.h) : std::nullopt,
                            reduced.polar.direction, reduced.polar.horizontal});
        return;
    }
    entry.placed = true;
    entry.located.at = at;
    entry.located.source = Source::Computed;
    if (!code.empty()) entry.located.code = m_codes[m_codes.Add(code)];
    entry.setUp = index;
    entry.direction = reduced.polar.direction;
    entry.horizontal = reduced.polar.horizontal;
    m_computed.push_back(id);
}

void CCoordinateEngine::EndSetUp() {
    if (m_setUps.empty()) return;
    const std::size_t index = m_setUps.size() - 1;
    if (!m_setUps.back().at) TryResect();
    const SetUp& setUp = m_setUps.back();
    const std::size_t left = setUp.uncomputed + m_pending.size();
    if (!setUp.at && left > 0) {
        m_notes.push_back({index, setUp.station,
                           "the station has no position: " + Count(left, "observation") + " not computed"});
    } else if (left > 0) {
        m_notes.push_back({index, setUp.station,
                           "no observed place has a position to orient on: " + Count(left, "observation") +
                               " not computed"});
    }
    if (setUp.absurd > 0) {
        m_notes.push_back({index, setUp.station,
                           Count(setUp.absurd, "observation") + " with values not finite or out of range " +
                               (setUp.absurd == 1 ? "was" : "were") + " not computed"});
    }
    m_pending.clear();
}

FileOutcome CCoordinateEngine::EndFile() {
    EndSetUp();
    FileOutcome outcome;
    Close(outcome);
    if (m_adjustment == Adjustment::Compass) Adjust(outcome);
    outcome.checks = std::exchange(m_checks, {});
    outcome.notes = std::exchange(m_notes, {});
    m_pending = {};
    return outcome;
}

}  // namespace tsimport::coordinates

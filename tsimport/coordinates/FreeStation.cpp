#include "tsimport/coordinates/FreeStation.h"

#include <Eigen/Dense>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>

#include "tsimport/coordinates/Engine.h"
#include "tsimport/coordinates/Network.h"

namespace tsimport::coordinates {

namespace {

// Below this, against the largest, a singular value is nil: the sights leave the place open.
constexpr double kDegenerate = 1e-9;

// From sights with distances: the similarity transformation that takes the polar sights, as
// plane coordinates of the circle, onto the known places; the station is its translation.
std::optional<Place> FromDistances(const std::vector<FreeSight>& sights) {
    double x0 = 0, y0 = 0, e0 = 0, n0 = 0, count = 0;
    for (const FreeSight& s : sights) {
        if (!s.horizontal) continue;
        x0 += *s.horizontal * std::sin(s.direction * kDegree);
        y0 += *s.horizontal * std::cos(s.direction * kDegree);
        e0 += s.known.e;
        n0 += s.known.n;
        ++count;
    }
    if (count < 2) return std::nullopt;
    x0 /= count, y0 /= count, e0 /= count, n0 /= count;
    double a = 0, b = 0, norm = 0;
    for (const FreeSight& s : sights) {
        if (!s.horizontal) continue;
        const double x = *s.horizontal * std::sin(s.direction * kDegree) - x0;
        const double y = *s.horizontal * std::cos(s.direction * kDegree) - y0;
        const double e = s.known.e - e0, n = s.known.n - n0;
        a += x * e + y * n;
        b += y * e - x * n;
        norm += x * x + y * y;
    }
    if (norm <= 0) return std::nullopt;
    a /= norm, b /= norm;
    return Place{e0 - a * x0 - b * y0, n0 - a * y0 + b * x0, std::nullopt};
}

// From directions alone: each says (E_i − E) cos(r_i + θ) = (N_i − N) sin(r_i + θ), which is linear
// and homogeneous in c = cos θ, s = sin θ, p = N s − E c and q = E s + N c; the null vector of the
// sights' equations gives them, and E = s q − c p, N = s p + c q whatever its sign.
std::optional<Place> FromDirections(const std::vector<FreeSight>& sights) {
    if (sights.size() < 3) return std::nullopt;
    Eigen::MatrixXd equations(static_cast<Eigen::Index>(sights.size()), 4);
    double e0 = 0, n0 = 0;
    for (const FreeSight& s : sights) e0 += s.known.e, n0 += s.known.n;
    e0 /= static_cast<double>(sights.size()), n0 /= static_cast<double>(sights.size());
    for (std::size_t i = 0; i < sights.size(); ++i) {
        // Relative to the centroid, so that large coordinates keep their digits.
        const double e = sights[i].known.e - e0, n = sights[i].known.n - n0;
        const double cr = std::cos(sights[i].direction * kDegree),
                     sr = std::sin(sights[i].direction * kDegree);
        equations.row(static_cast<Eigen::Index>(i)) << e * cr - n * sr, -(e * sr + n * cr), cr, sr;
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(equations, Eigen::ComputeFullV);
    const Eigen::VectorXd& values = svd.singularValues();
    // With three sights the fourth singular value is nil by construction; the third must not be.
    if (values.size() < 3 || values(2) <= kDegenerate * values(0)) return std::nullopt;
    const Eigen::Vector4d v = svd.matrixV().col(3);
    const double scale = std::hypot(v(0), v(1));
    if (scale <= 0) return std::nullopt;
    const double c = v(0) / scale, s = v(1) / scale, p = v(2) / scale, q = v(3) / scale;
    return Place{e0 + s * q - c * p, n0 + s * p + c * q, std::nullopt};
}

std::string TwoDecimals(double value) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << value;
    return text.str();
}

}  // namespace

std::optional<FreeStation> Resect(const std::vector<FreeSight>& sights, const Instrument& instrument) {
    std::optional<Place> start = FromDistances(sights);
    if (!start) start = FromDirections(sights);
    if (!start) return std::nullopt;
    Network network;
    network.setUps.push_back({0});
    network.points.push_back({"station", start->e, start->n, std::nullopt, false, false});
    for (const FreeSight& s : sights) {
        network.points.push_back({"known", s.known.e, s.known.n, std::nullopt, true, false});
        network.sights.push_back({0, network.points.size() - 1, s.direction, s.horizontal, std::nullopt, {}});
    }
    const AdjustmentOutcome outcome = Adjust(network, instrument);
    if (!outcome.adjustment || outcome.adjustment->points.empty()) return std::nullopt;
    const AdjustedPoint& adjusted = outcome.adjustment->points.front();
    FreeStation station;
    station.at = {adjusted.e, adjusted.n, std::nullopt};
    double sine = 0, cosine = 0;
    for (const FreeSight& s : sights) {
        const double orientation = (Azimuth(station.at, s.known) - s.direction) * kDegree;
        sine += std::sin(orientation);
        cosine += std::cos(orientation);
    }
    station.orientation = std::atan2(sine, cosine) / kDegree;
    station.redundancy = outcome.adjustment->plan.redundancy;
    station.sigma0 = outcome.adjustment->plan.sigma0;
    return station;
}

bool CCoordinateEngine::TryResect() {
    SetUp& setUp = m_setUps.back();
    std::vector<FreeSight> sights;
    double heights = 0;  // of the station, from the sights to known heights
    std::size_t heighted = 0;
    // Sights without a distance give a height too, once the station is placed.
    struct ZenithSight {
        Place known;
        double zenith = 0;
        double targetHeight = 0;
    };
    std::vector<ZenithSight> zenithSights;
    std::unordered_map<std::uint32_t, double> firstDirection;  // by target, for the faces
    for (const Pending& pending : m_pending) {
        const Entry* known = Placed(m_names[pending.target]);
        if (!known || known->source != Source::File) continue;
        const Place at = PlaceOf(*known);
        const Reduced reduced = Reduce(pending.values, m_reading);
        if (reduced.status == Reduction::Absurd || !reduced.direction) continue;
        const bool polar = reduced.status == Reduction::Done;
        const double first = firstDirection.try_emplace(pending.target, *reduced.direction).first->second;
        const double direction = reduced.zenith ? *reduced.direction : InFirstFace(*reduced.direction, first);
        sights.push_back({at, direction, polar ? std::optional(reduced.polar.horizontal) : std::nullopt});
        if (polar && at.h && setUp.instrumentHeight && reduced.polar.rise && reduced.polar.targetHeight) {
            heights += *at.h - *setUp.instrumentHeight - *reduced.polar.rise + *reduced.polar.targetHeight;
            ++heighted;
        } else if (!polar && reduced.zenith && at.h && setUp.instrumentHeight && reduced.polar.targetHeight) {
            zenithSights.push_back({at, *reduced.zenith, *reduced.polar.targetHeight});
        }
    }
    const std::optional<FreeStation> station = Resect(sights, m_instrument);
    if (!station) return false;
    Place at = station->at;
    // Only where no distance gave one: those heights are the better.
    if (heighted == 0) {
        for (const ZenithSight& sight : zenithSights) {
            const double tangent = std::tan(sight.zenith * kDegree);
            if (std::fabs(tangent) < 1e-9) continue;
            // On the ground, where the zenith angle was measured, not on the grid.
            const double horizontal =
                std::hypot(sight.known.e - at.e, sight.known.n - at.n) / m_reading.scale;
            double rise = horizontal / tangent;
            if (m_reading.refraction) rise += CurvatureAndRefraction(horizontal, *m_reading.refraction);
            heights += *sight.known.h - *setUp.instrumentHeight - rise + sight.targetHeight;
            ++heighted;
        }
    }
    if (heighted > 0) at.h = heights / static_cast<double>(heighted);
    const std::uint32_t id = EntryOf(setUp.station);
    Entry& entry = m_entries[id];
    entry.placed = true;
    if (entry.awaited) ++m_placedCount;
    KeepPlace(entry, at);
    entry.source = Source::Resected;
    entry.station = true;
    m_computed.Add(id);
    setUp.at = at;
    setUp.source = Source::Resected;
    setUp.orientation = station->orientation;
    m_notes.push_back({m_setUps.size() - 1,
                       setUp.station,
                       "a free station, placed from " + std::to_string(sights.size()) +
                           " sights to known places (" + std::to_string(station->redundancy) + " redundant" +
                           (station->redundancy > 0 ? ", sigma0 " + TwoDecimals(station->sigma0) : "") +
                           "); its sights to them are checks",
                       {},
                       false});
    // Its held sights are computed with the set-up, from the place and orientation found here.
    return true;
}

}  // namespace tsimport::coordinates

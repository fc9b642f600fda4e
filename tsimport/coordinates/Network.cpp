#include "tsimport/coordinates/Network.h"

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>
#include <algorithm>
#include <array>
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <numbers>
#include <numeric>

namespace tsimport::coordinates {

namespace {

constexpr double kRadian = 180.0 / std::numbers::pi;
constexpr double kArcSecond = std::numbers::pi / (180.0 * 3600.0);
// The plan is solved again until no coordinate moves by more than this, metres.
constexpr double kConverged = 1e-7;
constexpr std::size_t kMostIterations = 30;
// A redundancy number below this leaves the observation unchecked: its w would be noise.
constexpr double kUnchecked = 1e-3;
// A pivot this small against the largest diagonal term of the normal equations is nil.
constexpr double kSingular = 1e-12;
// Sights shorter than this carry no direction worth weighting.
constexpr double kShortest = 1e-3;

using Sparse = Eigen::SparseMatrix<double>;
using Vector = Eigen::VectorXd;
using Solver = Eigen::SimplicialLDLT<Sparse>;

// One observation equation, linearised: a·dx = l, with l observed minus computed.
struct Row {
    std::array<std::pair<int, double>, 5> terms{};
    int count = 0;
    double l = 0;
    double sigma = 1;
    std::size_t sight = 0;
    ObservationKind kind = ObservationKind::Direction;

    void Add(int unknown, double coefficient) {
        if (unknown >= 0) terms[static_cast<std::size_t>(count++)] = {unknown, coefficient};
    }
};

// The normal equations of `rows`, factorised; `failed` names the unknown whose pivot is nil.
struct Normal {
    Sparse matrix;
    Vector rhs;
    Solver solver;
    std::optional<int> failed;
};

void Factorise(const std::vector<Row>& rows, int unknowns, Normal& normal) {
    std::vector<Eigen::Triplet<double>> triplets;
    triplets.reserve(rows.size() * 15);
    normal.rhs = Vector::Zero(unknowns);
    for (const Row& row : rows) {
        const double p = 1.0 / (row.sigma * row.sigma);
        for (int i = 0; i < row.count; ++i) {
            const auto [a, ca] = row.terms[static_cast<std::size_t>(i)];
            normal.rhs(a) += p * ca * row.l;
            for (int j = 0; j < row.count; ++j) {
                const auto [b, cb] = row.terms[static_cast<std::size_t>(j)];
                triplets.emplace_back(a, b, p * ca * cb);
            }
        }
    }
    normal.matrix.resize(unknowns, unknowns);
    normal.matrix.setFromTriplets(triplets.begin(), triplets.end());
    normal.solver.compute(normal.matrix);
    normal.failed.reset();
    const double largest = unknowns > 0 ? normal.matrix.diagonal().cwiseAbs().maxCoeff() : 0;
    const Vector& pivots = normal.solver.vectorD();
    const auto& order = normal.solver.permutationP().indices();
    for (int k = 0; k < pivots.size(); ++k) {
        if (normal.solver.info() == Eigen::Success && pivots(k) > kSingular * largest) continue;
        for (int j = 0; j < order.size(); ++j) {
            if (order(j) == k) normal.failed = j;
        }
        return;
    }
    if (normal.solver.info() != Eigen::Success) normal.failed = 0;
}

// The elements of the inverse of the normal matrix within the pattern of its factor, which holds
// every pair of unknowns that share an observation: all that the redundancy numbers and the
// ellipses need. Takahashi's recurrence from the last column back, Z = L⁻ᵀ D⁻¹ L⁻¹, costs what the
// factorisation costs, where a column at a time would cost one solve per unknown.
class CSelectedInverse {
  public:
    explicit CSelectedInverse(const Normal& normal)
        : m_z(normal.solver.matrixL().nestedExpression()), m_order(normal.solver.permutationP().indices()) {
        const Sparse& l = normal.solver.matrixL().nestedExpression();
        const Vector& d = normal.solver.vectorD();
        m_diagonal.resize(l.cols());
        const int* outer = l.outerIndexPtr();
        const int* rows = l.innerIndexPtr();
        const double* values = l.valuePtr();
        double* z = m_z.valuePtr();
        // Z(i, j) = −Σ L(k, j) Z(i, k) over i, k below j in column j of L. The rows below k of that
        // column lie in column k of the factor too, so one walk down each such column finds every
        // Z(i, k) that the column needs, and symmetry gives Z(k, i).
        std::vector<int> where(static_cast<std::size_t>(l.cols()), -1);  // row → place in column j
        for (Eigen::Index j = l.cols() - 1; j >= 0; --j) {
            for (int p = outer[j]; p < outer[j + 1]; ++p) where[static_cast<std::size_t>(rows[p])] = p;
            for (int q = outer[j]; q < outer[j + 1]; ++q) z[q] = -values[q] * m_diagonal(rows[q]);
            for (int q = outer[j]; q < outer[j + 1]; ++q) {
                const int k = rows[q];
                for (int r = outer[k]; r < outer[k + 1]; ++r) {
                    const int p = where[static_cast<std::size_t>(rows[r])];
                    if (p < 0) continue;
                    z[p] -= values[q] * z[r];
                    z[q] -= values[p] * z[r];
                }
            }
            double sum = 0;
            for (int p = outer[j]; p < outer[j + 1]; ++p) {
                sum += values[p] * z[p];
                where[static_cast<std::size_t>(rows[p])] = -1;
            }
            m_diagonal(j) = 1.0 / d(j) - sum;
        }
    }

    // The element (a, b) of the inverse, in the unknowns' own order.
    double operator()(int a, int b) const { return Permuted(m_order(a), m_order(b)); }

  private:
    double Permuted(int i, int j) const {
        if (i == j) return m_diagonal(i);
        if (i < j) std::swap(i, j);
        const int* begin = m_z.innerIndexPtr() + m_z.outerIndexPtr()[j];
        const int* end = m_z.innerIndexPtr() + m_z.outerIndexPtr()[j + 1];
        const int* found = std::lower_bound(begin, end, i);
        return found != end && *found == i ? m_z.valuePtr()[found - m_z.innerIndexPtr()] : 0.0;
    }

    Sparse m_z;  // strictly lower, as the factor
    Vector m_diagonal;
    Eigen::VectorXi m_order;
};

// Residuals, redundancy numbers and w of `rows`, whose l are by now observed minus adjusted (so
// the residual is −l), and the adjustment's statistics.
Statistics Assess(const std::vector<Row>& rows, int unknowns, const CSelectedInverse& inverse,
                  const Snooping& snooping, std::vector<Residual>& residuals) {
    Statistics statistics;
    statistics.observations = rows.size();
    statistics.unknowns = static_cast<std::size_t>(unknowns);
    statistics.redundancy = rows.size() > statistics.unknowns ? rows.size() - statistics.unknowns : 0;
    for (const Row& row : rows) {
        double q = 0;  // a·Q·aᵀ
        for (int i = 0; i < row.count; ++i) {
            for (int j = 0; j < row.count; ++j) {
                const auto [a, ca] = row.terms[static_cast<std::size_t>(i)];
                const auto [b, cb] = row.terms[static_cast<std::size_t>(j)];
                q += ca * cb * inverse(a, b);
            }
        }
        const double v = -row.l;
        statistics.chi2 += (v / row.sigma) * (v / row.sigma);
        Residual residual;
        residual.sight = row.sight;
        residual.kind = row.kind;
        const double unit = row.kind == ObservationKind::Direction ? kArcSecond : 1.0;
        residual.residual = v / unit;
        residual.sigma = row.sigma / unit;
        residual.redundancy = std::clamp(1.0 - q / (row.sigma * row.sigma), 0.0, 1.0);
        if (residual.redundancy > kUnchecked) residual.w = v / (row.sigma * std::sqrt(residual.redundancy));
        residuals.push_back(residual);
    }
    if (statistics.redundancy > 0) {
        const auto f = static_cast<double>(statistics.redundancy);
        statistics.sigma0 = std::sqrt(statistics.chi2 / f);
        const boost::math::chi_squared distribution(f);
        statistics.chi2Limit = boost::math::quantile(distribution, 1.0 - snooping.globalLevel);
        statistics.globalPassed = statistics.chi2 <= statistics.chi2Limit;
    }
    return statistics;
}

struct Geometry {
    double de, dn, distance, azimuth;  // radians
};

Geometry Between(const NetworkPoint& from, const NetworkPoint& to) {
    const double de = to.e - from.e, dn = to.n - from.n;
    return {de, dn, std::hypot(de, dn), std::atan2(de, dn)};
}

double Wrap(double radians) { return std::remainder(radians, 2 * std::numbers::pi); }

double DirectionSigma(const Instrument& instrument, double distance) {
    const double centring = std::numbers::sqrt2 * instrument.centringMm / 1000.0 / distance;
    return std::hypot(instrument.angleSeconds * kArcSecond, centring);
}

double DistanceSigma(const Instrument& instrument, double distance) {
    return std::hypot(instrument.DistanceSigma(distance),
                      std::numbers::sqrt2 * instrument.centringMm / 1000.0);
}

class CPlan {
  public:
    CPlan(const Network& network, const Instrument& instrument)
        : m_network(network), m_instrument(instrument) {
        m_points = network.points;
        m_pointUnknown.assign(m_points.size(), -1);
        for (std::size_t p = 0; p < m_points.size(); ++p) {
            if (!m_points[p].fixed) {
                m_pointUnknown[p] = m_unknowns;
                m_names.push_back("the position of " + m_points[p].name);
                m_names.push_back(m_names.back());
                m_unknowns += 2;
            }
        }
        m_orientationUnknown.assign(network.setUps.size(), -1);
        m_orientation.assign(network.setUps.size(), 0);
        for (const NetworkSight& sight : network.sights) {
            if (sight.direction && m_orientationUnknown[sight.setUp] < 0) {
                m_orientationUnknown[sight.setUp] = m_unknowns++;
                m_names.push_back("the orientation of the set-up on " +
                                  m_points[network.setUps[sight.setUp].station].name);
            }
        }
        Orient();
    }

    std::optional<std::string> Undetermined() const {
        std::vector<int> observations(m_points.size(), 0);
        for (const NetworkSight& sight : m_network.sights) {
            const int count = (sight.direction ? 1 : 0) + (sight.horizontal ? 1 : 0);
            observations[sight.target] += count;
            observations[m_network.setUps[sight.setUp].station] += count;
        }
        for (std::size_t p = 0; p < m_points.size(); ++p) {
            if (m_points[p].fixed || observations[p] >= 2) continue;
            return "the point " + m_points[p].name + " is fixed by " +
                   (observations[p] == 0 ? std::string("no observation") : std::string("one observation")) +
                   "; it needs two (a direction and a distance, or directions from two stations)";
        }
        return std::nullopt;
    }

    // Gauss-Newton: returns the iterations taken, or none when the network did not settle.
    std::optional<std::size_t> Iterate(Normal& normal) {
        for (std::size_t iteration = 1; iteration <= kMostIterations; ++iteration) {
            Factorise(Rows(), m_unknowns, normal);
            if (normal.failed) return std::nullopt;
            const Vector dx = normal.solver.solve(normal.rhs);
            double moved = 0;
            for (std::size_t p = 0; p < m_points.size(); ++p) {
                if (m_pointUnknown[p] < 0) continue;
                m_points[p].e += dx(m_pointUnknown[p]);
                m_points[p].n += dx(m_pointUnknown[p] + 1);
                moved =
                    std::max({moved, std::fabs(dx(m_pointUnknown[p])), std::fabs(dx(m_pointUnknown[p] + 1))});
            }
            for (std::size_t s = 0; s < m_orientation.size(); ++s) {
                if (m_orientationUnknown[s] >= 0) m_orientation[s] += dx(m_orientationUnknown[s]);
            }
            if (moved < kConverged) return iteration;
        }
        return std::nullopt;
    }

    // The observation equations at the present coordinates.
    std::vector<Row> Rows() const {
        std::vector<Row> rows;
        for (std::size_t i = 0; i < m_network.sights.size(); ++i) {
            const NetworkSight& sight = m_network.sights[i];
            const std::size_t station = m_network.setUps[sight.setUp].station;
            const Geometry g = Between(m_points[station], m_points[sight.target]);
            if (g.distance < kShortest) continue;
            const int from = m_pointUnknown[station], to = m_pointUnknown[sight.target];
            if (sight.direction) {
                // direction = azimuth − orientation
                Row row;
                row.sight = i;
                row.kind = ObservationKind::Direction;
                const double ae = g.dn / (g.distance * g.distance), an = -g.de / (g.distance * g.distance);
                if (to >= 0) row.Add(to, ae), row.Add(to + 1, an);
                if (from >= 0) row.Add(from, -ae), row.Add(from + 1, -an);
                row.Add(m_orientationUnknown[sight.setUp], -1);
                row.l = Wrap(*sight.direction / kRadian - (g.azimuth - m_orientation[sight.setUp]));
                row.sigma = DirectionSigma(m_instrument, g.distance);
                rows.push_back(row);
            }
            if (sight.horizontal) {
                Row row;
                row.sight = i;
                row.kind = ObservationKind::Distance;
                const double ae = g.de / g.distance, an = g.dn / g.distance;
                if (to >= 0) row.Add(to, ae), row.Add(to + 1, an);
                if (from >= 0) row.Add(from, -ae), row.Add(from + 1, -an);
                row.l = *sight.horizontal - g.distance;
                row.sigma = DistanceSigma(m_instrument, *sight.horizontal);
                rows.push_back(row);
            }
        }
        return rows;
    }

    int Unknowns() const { return m_unknowns; }
    const std::string& NameOfUnknown(int unknown) const { return m_names[static_cast<std::size_t>(unknown)]; }
    const std::vector<NetworkPoint>& Points() const { return m_points; }
    int PointUnknown(std::size_t point) const { return m_pointUnknown[point]; }

  private:
    // Each set-up's orientation from the approximate coordinates: the mean of its sights' azimuths
    // minus their directions, taken on the circle.
    void Orient() {
        std::vector<double> sine(m_orientation.size(), 0), cosine(m_orientation.size(), 0);
        for (const NetworkSight& sight : m_network.sights) {
            if (!sight.direction) continue;
            const Geometry g =
                Between(m_points[m_network.setUps[sight.setUp].station], m_points[sight.target]);
            if (g.distance < kShortest) continue;
            const double orientation = g.azimuth - *sight.direction / kRadian;
            sine[sight.setUp] += std::sin(orientation);
            cosine[sight.setUp] += std::cos(orientation);
        }
        for (std::size_t s = 0; s < m_orientation.size(); ++s)
            m_orientation[s] = std::atan2(sine[s], cosine[s]);
    }

    const Network& m_network;
    const Instrument& m_instrument;
    std::vector<NetworkPoint> m_points;
    std::vector<int> m_pointUnknown;  // the unknown of E, then N at the next; −1 when fixed
    std::vector<int> m_orientationUnknown;
    std::vector<double> m_orientation;  // radians
    std::vector<std::string> m_names;   // by unknown
    int m_unknowns = 0;
};

// The heights, in one dimension: h(target) − h(station) = rise. Only points joined by height
// differences to a point of known height take part; the others keep no height.
std::optional<Statistics> AdjustHeights(const Network& network, const Instrument& instrument,
                                        const Snooping& snooping, NetworkAdjustment& adjustment) {
    const std::size_t count = network.points.size();
    std::vector<std::size_t> parent(count);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    const auto root = [&](std::size_t p) {
        while (parent[p] != p) p = parent[p] = parent[parent[p]];
        return p;
    };
    for (const NetworkSight& sight : network.sights) {
        if (sight.rise) parent[root(network.setUps[sight.setUp].station)] = root(sight.target);
    }
    std::vector<bool> anchored(count, false);
    for (std::size_t p = 0; p < count; ++p) {
        if (network.points[p].fixedHeight && network.points[p].h) anchored[root(p)] = true;
    }
    std::vector<int> unknown(count, -1);
    int unknowns = 0;
    for (std::size_t p = 0; p < count; ++p) {
        const NetworkPoint& point = network.points[p];
        if (!(point.fixedHeight && point.h) && anchored[root(p)]) unknown[p] = unknowns++;
    }
    std::vector<Row> rows;
    for (std::size_t i = 0; i < network.sights.size(); ++i) {
        const NetworkSight& sight = network.sights[i];
        const std::size_t station = network.setUps[sight.setUp].station;
        if (!sight.rise || !anchored[root(station)]) continue;
        Row row;
        row.sight = i;
        row.kind = ObservationKind::Height;
        row.l = *sight.rise;
        const auto side = [&](std::size_t p, double sign) {
            if (unknown[p] >= 0) {
                row.Add(unknown[p], sign);
            } else {
                row.l -= sign * *network.points[p].h;
            }
        };
        side(sight.target, 1);
        side(station, -1);
        if (row.count == 0) continue;
        const double distance = sight.horizontal ? *sight.horizontal : 0;
        const double slope = distance > kShortest ? *sight.rise / distance : 0;
        row.sigma = std::sqrt(std::pow(distance * instrument.angleSeconds * kArcSecond, 2) +
                              std::pow(instrument.DistanceSigma(distance) * slope, 2) +
                              2 * std::pow(instrument.centringMm / 1000.0, 2));
        rows.push_back(row);
    }
    if (unknowns == 0) return std::nullopt;
    Normal normal;
    Factorise(rows, unknowns, normal);
    if (normal.failed) return std::nullopt;
    const Vector h = normal.solver.solve(normal.rhs);
    for (Row& row : rows) {
        double computed = 0;
        for (int i = 0; i < row.count; ++i)
            computed += row.terms[static_cast<std::size_t>(i)].second *
                        h(row.terms[static_cast<std::size_t>(i)].first);
        row.l -= computed;
    }
    const CSelectedInverse inverse(normal);
    Statistics statistics = Assess(rows, unknowns, inverse, snooping, adjustment.residuals);
    statistics.iterations = 1;
    for (AdjustedPoint& point : adjustment.points) {
        const int u = unknown[point.point];
        if (u < 0) continue;
        point.h = h(u);
        point.sigmaH = std::sqrt(inverse(u, u));
    }
    return statistics;
}

}  // namespace

const char* NameOf(ObservationKind kind) {
    switch (kind) {
        case ObservationKind::Direction:
            return "direction";
        case ObservationKind::Distance:
            return "distance";
        case ObservationKind::Height:
            break;
    }
    return "height";
}

AdjustmentOutcome Adjust(const Network& network, const Instrument& instrument, const Snooping& snooping) {
    CPlan plan(network, instrument);
    if (const auto missing = plan.Undetermined()) return {std::nullopt, AdjustmentFailure{*missing}};
    Normal normal;
    const auto iterations = plan.Iterate(normal);
    if (normal.failed) {
        return {
            std::nullopt,
            AdjustmentFailure{"the network is singular: nothing fixes " + plan.NameOfUnknown(*normal.failed) +
                              " (it needs observations from, or to, more places of known position)"}};
    }
    if (!iterations) {
        return {std::nullopt,
                AdjustmentFailure{"the network did not converge in " + std::to_string(kMostIterations) +
                                  " iterations: the approximate positions are too far out"}};
    }
    NetworkAdjustment adjustment;
    adjustment.snooping = snooping;
    adjustment.instrument = instrument;
    const std::vector<Row> rows = plan.Rows();
    Factorise(rows, plan.Unknowns(), normal);
    const CSelectedInverse inverse(normal);
    adjustment.plan = Assess(rows, plan.Unknowns(), inverse, snooping, adjustment.residuals);
    adjustment.plan.iterations = *iterations;
    for (std::size_t p = 0; p < plan.Points().size(); ++p) {
        const int u = plan.PointUnknown(p);
        if (u < 0 && !(network.points[p].h && !network.points[p].fixedHeight)) continue;
        AdjustedPoint point;
        point.point = p;
        point.name = network.points[p].name;
        point.e = plan.Points()[p].e;
        point.n = plan.Points()[p].n;
        point.plan = u >= 0;
        if (u >= 0) {
            const double qee = inverse(u, u), qnn = inverse(u + 1, u + 1), qen = inverse(u, u + 1);
            point.sigmaE = std::sqrt(qee);
            point.sigmaN = std::sqrt(qnn);
            const double mean = (qee + qnn) / 2, radius = std::hypot((qee - qnn) / 2, qen);
            point.major = std::sqrt(mean + radius);
            point.minor = std::sqrt(std::max(mean - radius, 0.0));
            double bearing = 0.5 * std::atan2(2 * qen, qnn - qee) * kRadian;
            if (bearing < 0) bearing += 180;
            point.bearing = bearing;
        }
        adjustment.points.push_back(point);
    }
    adjustment.heights = AdjustHeights(network, instrument, snooping, adjustment);
    double worst = 0;
    for (std::size_t i = 0; i < adjustment.residuals.size(); ++i) {
        const auto& w = adjustment.residuals[i].w;
        if (w && std::fabs(*w) > worst) {
            worst = std::fabs(*w);
            adjustment.worst = i;
        }
    }
    for (Residual& residual : adjustment.residuals) {
        const NetworkSight& sight = network.sights[residual.sight];
        residual.station = network.points[network.setUps[sight.setUp].station].name;
        residual.target = network.points[sight.target].name;
    }
    if (adjustment.worst)
        adjustment.worstLabel = network.sights[adjustment.residuals[*adjustment.worst].sight].label;
    adjustment.blunder = worst > snooping.critical;
    return {std::move(adjustment), std::nullopt};
}

}  // namespace tsimport::coordinates

#include "bench/Generator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace bench {
namespace {

// Integer and real draws made from the raw engine output, so that every standard library gives
// the same file for the same seed.
class CRandom {
  public:
    explicit CRandom(std::uint64_t seed) : m_engine(seed) {}
    std::uint64_t Below(std::uint64_t bound) { return m_engine() % bound; }
    std::uint64_t Between(std::uint64_t low, std::uint64_t high) { return low + Below(high - low + 1); }
    double Real(double low, double high) {
        const double unit = static_cast<double>(m_engine() >> 11) * 0x1.0p-53;
        return low + unit * (high - low);
    }
    bool Chance(double probability) { return Real(0, 1) < probability; }

  private:
    std::mt19937_64 m_engine;
};

class CWriter {
  public:
    explicit CWriter(std::string& out) : m_out(out) {}
    CWriter& Text(std::string_view text) {
        m_out.append(text);
        return *this;
    }
    CWriter& Number(double value, int decimals) {
        char buffer[64];
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
        m_out.append(buffer, result.ptr);
        return *this;
    }
    CWriter& Integer(std::uint64_t value) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_out.append(buffer, result.ptr);
        return *this;
    }
    void End() { m_out.push_back('\n'); }

  private:
    std::string& m_out;
};

constexpr double kDegree = std::numbers::pi / 180.0;

struct Known {
    double north, east, height;
};

constexpr const char* kCodes[] = {"", "", "", "", "ZD", "OP", "KR", "ST", "ZB", "DR", "LEP", "KOL"};

}  // namespace

std::string GenerateSurvey(std::uint64_t lines, std::uint64_t seed) {
    CRandom random(seed);
    std::string text;
    text.reserve(static_cast<std::size_t>(lines) * 40);
    CWriter out(text);
    std::uint64_t written = 0;
    const auto room = [&] { return written < lines; };
    const auto line = [&] {
        ++written;
        return out;
    };

    // Header: job, instrument, units (decimal degrees, metres, kPa, Celsius, N-E-H), meteo.
    if (room()) line().Text("01NM JOB").Integer(seed).Text(" 2024-06-17").End();
    if (room()) line().Text("02NM TS670 SN").Integer(random.Between(100000, 999999)).End();
    if (room()) line().Text("03NM 41111").End();
    if (room()) line().Text("04NM ").Number(random.Real(5, 30), 1).End();
    if (room()) line().Text("05NM ").Number(random.Real(95, 103), 1).End();

    // Known points: about one in two thousand lines, at least four.
    const std::uint64_t knownPoints = std::max<std::uint64_t>(4, lines / 2000);
    const double north0 = random.Real(6000000, 6100000);
    const double east0 = random.Real(400000, 500000);
    std::vector<Known> known;
    for (std::uint64_t i = 0; i < knownPoints && room(); ++i) {
        const double north = north0 + random.Real(-2000, 2000);
        const double east = east0 + random.Real(-2000, 2000);
        const double height = random.Real(100, 250);
        known.push_back({north, east, height});
        if (random.Chance(0.5)) {
            line()
                .Text("A,RP")
                .Integer(i + 1)
                .Text(",")
                .Number(north, 3)
                .Text(",")
                .Number(east, 3)
                .Text(",")
                .Number(height, 3)
                .End();
        } else {
            line()
                .Text("B,RP")
                .Integer(i + 1)
                .Text(",")
                .Text(kCodes[4 + random.Below(8)])
                .Text(",")
                .Number(north, 3)
                .Text(",")
                .Number(east, 3)
                .Text(",")
                .Number(height, 3)
                .End();
        }
    }

    // Stations, each with a back sight on a known point and then the detail points. The observations
    // agree with what tsimport takes them to mean by default: a circle reading, a zenith angle, the
    // slope distance and the horizontal distance it gives; the back sight's distance and zenith are
    // those to the known point, the circle's zero anywhere.
    std::uint64_t station = 0;
    std::uint64_t point = 1000;
    while (room()) {
        ++station;
        const Known at{north0 + random.Real(-1500, 1500), east0 + random.Real(-1500, 1500),
                       random.Real(100, 250)};
        const double instrument = random.Real(1.3, 1.7);
        line()
            .Text("C,ST")
            .Integer(station)
            .Text(",,")
            .Number(at.north, 3)
            .Text(",")
            .Number(at.east, 3)
            .Text(",")
            .Number(at.height, 3)
            .Text(",")
            .Number(instrument, 3)
            .End();
        const std::uint64_t observations = random.Between(15, 70);
        for (std::uint64_t j = 0; j < observations && room(); ++j) {
            const bool backSight = j == 0;
            const std::uint64_t reference = random.Below(std::max<std::size_t>(known.size(), 1));
            std::string name = backSight ? "RP" : "P";
            name += std::to_string(backSight ? 1 + reference : ++point);
            const char* code = backSight ? "" : kCodes[random.Below(std::size(kCodes))];
            double slope = random.Real(3, 600);
            double zenith = random.Real(80, 100);
            if (backSight && !known.empty()) {
                const Known& target = known[reference];
                const double horizontal = std::hypot(target.north - at.north, target.east - at.east);
                const double rise = target.height - at.height - instrument;  // the reflector on the mark
                slope = std::hypot(horizontal, rise);
                zenith = std::atan2(horizontal, rise) / kDegree;
            }
            line()
                .Text(random.Chance(0.8) ? "D," : "E,")
                .Text(name)
                .Text(",")
                .Text(code)
                .Text(",")
                .Number(random.Real(0, 360), 4)
                .Text(",")
                .Number(zenith, 4)
                .Text(",")
                .Number(slope, 3)
                .Text(",")
                .Number(slope * std::sin(zenith * kDegree), 3)
                .End();
        }
    }
    return text;
}

std::string GenerateNetwork(std::uint64_t stations, std::uint64_t seed) {
    CRandom random(seed);
    const auto side =
        static_cast<std::int64_t>(std::max(2.0, std::round(std::sqrt(static_cast<double>(stations)))));
    constexpr double kSpacing = 100, kNorth0 = 6050000, kEast0 = 450000, kHeight = 150;
    // The walk: along each row, back along the next.
    std::vector<std::pair<std::int64_t, std::int64_t>> walk;
    for (std::int64_t row = 0; row < side; ++row) {
        for (std::int64_t i = 0; i < side; ++i) walk.emplace_back(row, row % 2 == 0 ? i : side - 1 - i);
    }
    const auto name = [](std::int64_t row, std::int64_t column) {
        return "S" + std::to_string(row) + "_" + std::to_string(column);
    };
    const auto corner = [side](std::int64_t row, std::int64_t column) {
        return (row == 0 || row == side - 1) && (column == 0 || column == side - 1);
    };
    const auto north = [](std::int64_t row) { return kNorth0 + kSpacing * static_cast<double>(row); };
    const auto east = [](std::int64_t column) { return kEast0 + kSpacing * static_cast<double>(column); };
    std::string text;
    text.reserve(static_cast<std::size_t>(side * side) * 600);
    CWriter out(text);
    out.Text("01NM NET").Integer(seed).Text(" 2026-12-30").End();
    out.Text("02NM TS670 SN204117").End();
    out.Text("03NM 41111").End();
    // The back sight of the first set-up.
    out.Text("A,K0,").Number(north(-1), 3).Text(",").Number(east(0), 3).Text(",").Number(kHeight, 3).End();
    std::uint64_t detail = 0;
    const auto sight = [&](const std::string& target, const char* code, double dn, double de,
                           double orientation) {
        const double horizontal = std::hypot(dn, de) + random.Real(-0.002, 0.002);
        const double azimuth = std::atan2(de, dn) / kDegree + random.Real(-1, 1) / 3600;
        const double direction = std::fmod(azimuth - orientation + 720, 360);
        const double zenith = 90 + random.Real(-0.5, 0.5);
        const double slope = horizontal / std::sin(zenith * kDegree);
        out.Text("D,").Text(target).Text(",").Text(code).Text(",").Number(direction, 5).Text(",");
        out.Number(zenith, 5).Text(",").Number(slope, 3).Text(",").Number(horizontal, 3).End();
    };
    for (std::size_t k = 0; k < walk.size(); ++k) {
        const auto [row, column] = walk[k];
        out.Text("C,").Text(name(row, column)).Text(",,");
        if (k == 0 || corner(row, column)) {
            out.Number(north(row), 3).Text(",").Number(east(column), 3).Text(",").Number(kHeight, 3);
        } else {
            out.Text(",,");
        }
        out.Text(",1.500").End();
        const double orientation = random.Real(0, 360);
        // The back sight first: the previous station of the walk, or K0.
        if (k == 0) {
            sight("K0", "BS", -kSpacing, 0, orientation);
        } else {
            const auto [r, c] = walk[k - 1];
            sight(name(r, c), "BS", kSpacing * static_cast<double>(r - row),
                  kSpacing * static_cast<double>(c - column), orientation);
        }
        for (std::int64_t dr = -1; dr <= 1; ++dr) {
            for (std::int64_t dc = -1; dc <= 1; ++dc) {
                const std::int64_t r = row + dr, c = column + dc;
                if ((dr == 0 && dc == 0) || r < 0 || c < 0 || r >= side || c >= side) continue;
                if (k > 0 && std::pair{r, c} == walk[k - 1]) continue;
                sight(name(r, c), "", kSpacing * static_cast<double>(dr), kSpacing * static_cast<double>(dc),
                      orientation);
            }
        }
        for (int d = 0; d < 2; ++d) {
            sight("P" + std::to_string(++detail), "POLE", random.Real(-40, 40), random.Real(-40, 40),
                  orientation);
        }
    }
    return text;
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string GenerateEmptyFieldsLine(std::uint64_t bytes) {
    std::string text = "03NM 11111\nD,T1";
    text.append(static_cast<std::size_t>(bytes), ',');
    text += '\n';
    return text;
}

}  // namespace bench

// SVG: a plan view, north up, with a line from each station to each observed target that has
// coordinates. The drawing's size depends on every file, so it is written at the end; until then
// each file keeps its marks and, once it ends, its lines as pairs of mark numbers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tsimport/Numbers.h"
#include "tsimport/formats/Format.h"
#include "tsimport/formats/TextArena.h"

namespace tsimport {

namespace {

void PutXml(std::ostream& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out << "&amp;";
                break;
            case '<':
                out << "&lt;";
                break;
            case '>':
                out << "&gt;";
                break;
            case '"':
                out << "&quot;";
                break;
            default:
                out.put(c);
        }
    }
}

struct Mark {
    double e = 0, n = 0;
    CTextArena::Ref name = CTextArena::kNone;
    bool placed = false;  // it has N and E
};

struct PlanFile {
    CTextArena::Ref name;
    std::vector<Mark> points;
    std::vector<Mark> stations;
    // Marks by number: points first, then stations.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;
};

class CSvgWriter final : public ISurveyWriter {
  public:
    static constexpr double kDrawingSize = 800;
    static constexpr double kMargin = 60;

    explicit CSvgWriter(std::ostream& out) : m_out(out) {}

    void BeginFile(const FileInfo& file) override {
        m_files.emplace_back().name = m_names.Add(file.name);
        m_targets.clear();
        m_targetNames.Clear();
    }

    void Point(const SurveyPoint& point) override { m_files.back().points.push_back(Place(point)); }
    void Station(const SurveyStation& station) override { m_files.back().stations.push_back(Place(station)); }

    void Observation(const SurveyObservation& observation) override {
        if (!observation.station) return;
        const auto station = static_cast<std::uint32_t>(*observation.station);
        const PlanFile& file = m_files.back();
        if (station >= file.stations.size() || !file.stations[station].placed) return;
        m_targets.emplace_back(station, m_targetNames.Add(observation.target));
    }

    void EndFile(const FileInfo& /*file*/) override {
        PlanFile& file = m_files.back();
        // A target is the first placed point of its name, else the first placed station.
        std::unordered_map<std::string_view, std::uint32_t> byName;
        for (std::size_t i = 0; i < file.points.size(); ++i) {
            if (file.points[i].placed) byName.emplace(m_names.Get(file.points[i].name), std::uint32_t(i));
        }
        for (std::size_t i = 0; i < file.stations.size(); ++i) {
            if (file.stations[i].placed) {
                byName.emplace(m_names.Get(file.stations[i].name), std::uint32_t(file.points.size() + i));
            }
        }
        const auto stationsFrom = static_cast<std::uint32_t>(file.points.size());
        for (const auto& [station, target] : m_targets) {
            const auto found = byName.find(m_targetNames.Get(target));
            if (found != byName.end()) file.lines.emplace_back(stationsFrom + station, found->second);
        }
        m_targets = {};
        m_targetNames.Clear();
    }

    void Finish() override {
        const double span = std::max(m_maxE - m_minE, m_maxN - m_minN);
        m_scale = span > 0 ? kDrawingSize / span : 1.0;
        const std::string width =
            FormatFixed(m_any ? (m_maxE - m_minE) * m_scale + 2 * kMargin : 2 * kMargin, 2);
        const std::string height =
            FormatFixed(m_any ? (m_maxN - m_minN) * m_scale + 2 * kMargin : 2 * kMargin, 2);
        m_out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        m_out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
              << "\" viewBox=\"0 0 " << width << " " << height << "\">\n";
        m_out << "  <rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
        m_out << "  <g font-family=\"sans-serif\" font-size=\"12\">\n";
        for (const PlanFile& file : m_files) WriteFile(file);
        m_out << "  </g>\n</svg>\n";
    }

  private:
    template <class Item>
    Mark Place(const Item& item) {
        Mark mark;
        mark.name = m_names.Add(item.name);
        if (!item.n || !item.e) return mark;
        mark.placed = true;
        mark.e = *item.e;
        mark.n = *item.n;
        if (std::isfinite(mark.e) && std::isfinite(mark.n)) {
            m_minE = std::min(m_minE, mark.e);
            m_maxE = std::max(m_maxE, mark.e);
            m_minN = std::min(m_minN, mark.n);
            m_maxN = std::max(m_maxN, mark.n);
            m_any = true;
        }
        return mark;
    }

    std::string X(const Mark& m, double offset = 0) const {
        return FormatFixed(kMargin + (m.e - m_minE) * m_scale + offset, 2);
    }
    std::string Y(const Mark& m, double offset = 0) const {
        return FormatFixed(kMargin + (m_maxN - m.n) * m_scale + offset, 2);
    }

    void WriteFile(const PlanFile& file) {
        m_out << "    <g>\n      <title>";
        PutXml(m_out, m_names.Get(file.name));
        m_out << "</title>\n";
        auto markOf = [&](std::uint32_t number) -> const Mark& {
            return number < file.points.size() ? file.points[number]
                                               : file.stations[number - file.points.size()];
        };
        for (const auto& [from, to] : file.lines) {
            const Mark& a = markOf(from);
            const Mark& b = markOf(to);
            m_out << "      <line x1=\"" << X(a) << "\" y1=\"" << Y(a) << "\" x2=\"" << X(b) << "\" y2=\""
                  << Y(b) << "\" stroke=\"#999999\" stroke-width=\"1\"/>\n";
        }
        // A station set up on a known point shares its name and place: one label serves both.
        std::set<std::string> labelled;
        auto label = [&](const Mark& m) {
            const std::string x = X(m, 6);
            const std::string y = Y(m, -6);
            const std::string_view name = m_names.Get(m.name);
            if (!labelled.insert(std::string(name) + '\n' + x + '\n' + y).second) return;
            m_out << "      <text x=\"" << x << "\" y=\"" << y << "\">";
            PutXml(m_out, name);
            m_out << "</text>\n";
        };
        for (const Mark& point : file.points) {
            if (!point.placed) continue;
            m_out << "      <circle cx=\"" << X(point) << "\" cy=\"" << Y(point)
                  << "\" r=\"3\" fill=\"black\"/>\n";
            label(point);
        }
        for (const Mark& station : file.stations) {
            if (!station.placed) continue;
            m_out << "      <path d=\"M " << X(station) << " " << Y(station)
                  << " m 0 -7 l 6 11 h -12 z\" fill=\"none\" stroke=\"#1f4e9e\" stroke-width=\"1.5\"/>\n";
            label(station);
        }
        m_out << "    </g>\n";
    }

    std::ostream& m_out;
    std::vector<PlanFile> m_files;
    CTextArena m_names;  // of files, points and stations
    // The current file's observed targets, by station; resolved when the file ends.
    std::vector<std::pair<std::uint32_t, CTextArena::Ref>> m_targets;
    CTextArena m_targetNames;
    bool m_any = false;
    double m_minE = std::numeric_limits<double>::max(), m_maxE = std::numeric_limits<double>::lowest();
    double m_minN = std::numeric_limits<double>::max(), m_maxN = std::numeric_limits<double>::lowest();
    double m_scale = 1;
};

}  // namespace

FormatRow SvgFormat() {
    return {"svg", "a plan view, north up, with a line from each station to each observed target",
            Need::Points | Need::Stations | Need::Observations, SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CSvgWriter>(*setup.sink.stream);
            }};
}

}  // namespace tsimport

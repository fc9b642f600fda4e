// The plan's layout and its SVG. Everything is placed here, in drawing units, so that the
// writer only prints it; text sizes are estimated, since no font is at hand.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "platform/Utf8.h"
#include "tsimport/plan/Plan.h"
#include "tsimport/survey/Numbers.h"
#include "tsimport/survey/SafeText.h"

namespace tsimport::plan {

namespace {

// Panel geometry, in drawing units.
constexpr double kMarginLeft = 60;   // N tick labels
constexpr double kMarginRight = 50;  // north arrow
constexpr double kTitleHeight = 44;
constexpr double kFooterHeight = 96;  // E tick labels, scale bar, legend
constexpr double kPanelGap = 24;
constexpr double kLongSide = 640;  // the plan area's longer side
constexpr double kMinWidth = 480;  // room for the scale bar and the legend below
constexpr double kMinHeight = 320;
constexpr double kPadding = 0.08;  // of the survey's extent, around it
constexpr double kLeastSpan = 10;  // metres

constexpr double kFontSize = 12;
constexpr double kCharWidth = 0.62 * kFontSize;  // wide enough for capitals and digits
constexpr double kAscent = 0.8 * kFontSize;
constexpr double kDescent = 0.25 * kFontSize;

// Half the size of each symbol, for keeping labels off it.
constexpr double kKnownRadius = 3.5;
constexpr double kStationHalf = 7;
constexpr double kObservedRadius = 3.5;

double TextWidth(const std::string& text) {
    return static_cast<double>(platform::Utf8Characters(text)) * kCharWidth;
}

bool Overlap(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Inside(const Box& inner, const Box& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// Whether the segment crosses the box (Liang-Barsky clipping).
bool Crosses(double x1, double y1, double x2, double y2, const Box& box) {
    double t0 = 0;
    double t1 = 1;
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const std::array<std::pair<double, double>, 4> edges = {
        {{-dx, x1 - box.left}, {dx, box.right - x1}, {-dy, y1 - box.top}, {dy, box.bottom - y1}}};
    for (const auto& [p, q] : edges) {
        if (p == 0) {
            if (q < 0) return false;
            continue;
        }
        const double t = q / p;
        if (p < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) return false;
    }
    return true;
}

// The round length (1, 2 or 5 times a power of ten) not above `limit`.
double RoundDown(double limit) {
    const double power = std::pow(10.0, std::floor(std::log10(limit)));
    for (const double step : {5.0, 2.0, 1.0}) {
        if (step * power <= limit) return step * power;
    }
    return power;
}

int DecimalsFor(double step) { return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9))); }

struct Extent {
    double minE = std::numeric_limits<double>::max();
    double maxE = std::numeric_limits<double>::lowest();
    double minN = std::numeric_limits<double>::max();
    double maxN = std::numeric_limits<double>::lowest();
    bool any = false;

    void Add(const Position& p) {
        minE = std::min(minE, p.e);
        maxE = std::max(maxE, p.e);
        minN = std::min(minN, p.n);
        maxN = std::max(maxN, p.n);
        any = true;
    }
};

Extent ExtentOf(const FilePlan& file) {
    Extent extent;
    for (const auto* marks : {&file.knownPoints, &file.stations, &file.observedPoints}) {
        for (const Mark& mark : *marks) extent.Add(mark.at);
    }
    for (const SightLine& line : file.sightLines) {
        extent.Add(line.from);
        extent.Add(line.to);
    }
    if (!extent.any) extent.Add({0, 0});
    return extent;
}

// What is already on a panel, filed by the cells of a coarse grid that each item touches, so
// that a place for a label is checked against its neighbours only, however large the survey.
class CGrid {
  public:
    void AddBox(const Box& box) {
        const std::size_t id = m_boxes.size();
        m_boxes.push_back(box);
        ForCells(box, [&](Cell cell) { m_boxCells[cell].push_back(id); });
    }

    // Sampled a quarter cell apart: a line that only grazes a cell's corner may be missed, which
    // costs a label no more than a crossing it did not avoid.
    void AddSegment(double x1, double y1, double x2, double y2) {
        const std::size_t id = m_segments.size();
        m_segments.push_back({x1, y1, x2, y2});
        const double length = std::hypot(x2 - x1, y2 - y1);
        const auto steps = static_cast<std::size_t>(std::min(length / (kCell / 4), 1e6)) + 1;
        Cell last{std::numeric_limits<std::int64_t>::min(), 0};
        for (std::size_t i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(steps);
            const Cell cell = CellOf(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t);
            if (cell == last) continue;
            m_segmentCells[cell].push_back(id);
            last = cell;
        }
    }

    bool AnyBoxOverlaps(const Box& box) const {
        bool found = false;
        ForCells(box, [&](Cell cell) {
            const auto it = m_boxCells.find(cell);
            if (found || it == m_boxCells.end()) return;
            found = std::any_of(it->second.begin(), it->second.end(),
                                [&](std::size_t id) { return Overlap(box, m_boxes[id]); });
        });
        return found;
    }

    // Counted up to `limit` only: where more lines cross, a place is as bad as it gets.
    std::size_t SegmentsCrossing(const Box& box, std::size_t limit) const {
        std::vector<std::size_t> crossing;
        ForCells(box, [&](Cell cell) {
            const auto it = m_segmentCells.find(cell);
            if (it == m_segmentCells.end()) return;
            for (const std::size_t id : it->second) {
                if (crossing.size() >= limit) return;
                if (std::find(crossing.begin(), crossing.end(), id) != crossing.end()) continue;
                const auto& [x1, y1, x2, y2] = m_segments[id];
                if (Crosses(x1, y1, x2, y2, box)) crossing.push_back(id);
            }
        });
        return crossing.size();
    }

  private:
    static constexpr double kCell = 48;
    using Cell = std::pair<std::int64_t, std::int64_t>;

    static Cell CellOf(double x, double y) {
        return {static_cast<std::int64_t>(std::floor(x / kCell)),
                static_cast<std::int64_t>(std::floor(y / kCell))};
    }

    template <class Visit>
    static void ForCells(const Box& box, Visit visit) {
        const Cell first = CellOf(box.left, box.top);
        const Cell last = CellOf(box.right, box.bottom);
        for (std::int64_t cx = first.first; cx <= last.first; ++cx) {
            for (std::int64_t cy = first.second; cy <= last.second; ++cy) visit(Cell{cx, cy});
        }
    }

    std::vector<Box> m_boxes;
    std::vector<std::array<double, 4>> m_segments;
    std::map<Cell, std::vector<std::size_t>> m_boxCells;
    std::map<Cell, std::vector<std::size_t>> m_segmentCells;
};

// Places the labels one by one, stations first: each takes the first of the places around its
// symbol that covers no label, no symbol and no edge, crossing as few sight lines as it can. A
// label that finds no place clear of the other labels and the edge is left out: where the plan is
// that crowded, one more label would hide others.
void PlaceLabels(const FilePlan& file, Panel& panel) {
    struct Symbol {
        const Mark* mark;
        double half;
    };
    std::vector<Symbol> symbols;
    for (const Mark& mark : file.stations) symbols.push_back({&mark, kStationHalf});
    for (const Mark& mark : file.knownPoints) symbols.push_back({&mark, kKnownRadius});
    for (const Mark& mark : file.observedPoints) symbols.push_back({&mark, kObservedRadius});

    CGrid symbolGrid;
    for (const Symbol& symbol : symbols) {
        const double x = panel.XOf(symbol.mark->at);
        const double y = panel.YOf(symbol.mark->at);
        symbolGrid.AddBox({x - symbol.half, y - symbol.half, x + symbol.half, y + symbol.half});
    }
    CGrid lineGrid;
    for (const SightLine& line : file.sightLines) {
        lineGrid.AddSegment(panel.XOf(line.from), panel.YOf(line.from), panel.XOf(line.to),
                            panel.YOf(line.to));
    }
    CGrid labelGrid;

    std::set<std::pair<std::string, std::pair<double, double>>> labelled;
    for (const Symbol& symbol : symbols) {
        const Mark& mark = *symbol.mark;
        const double x = panel.XOf(mark.at);
        const double y = panel.YOf(mark.at);
        // A station on a known point shares its name and place: one label serves both.
        if (!labelled.insert({mark.label, {x, y}}).second) continue;

        const double w = TextWidth(mark.label);
        const double h = kAscent + kDescent;
        Box best{};
        double bestCost = std::numeric_limits<double>::max();
        for (int ring = 0; ring < 3; ++ring) {
            const double d = symbol.half + 2 + ring * h;
            const std::array<std::pair<double, double>, 8> corners = {{
                {x + d, y - d - h},      // above right
                {x + d, y - h / 2},      // right
                {x + d, y + d},          // below right
                {x - d - w, y - d - h},  // above left
                {x - d - w, y - h / 2},  // left
                {x - d - w, y + d},      // below left
                {x - w / 2, y - d - h},  // above
                {x - w / 2, y + d},      // below
            }};
            for (std::size_t c = 0; c < corners.size(); ++c) {
                const Box box{corners[c].first, corners[c].second, corners[c].first + w,
                              corners[c].second + h};
                // Covering a symbol is worst, crossings count next, and the order of the places last.
                double cost = static_cast<double>(static_cast<std::size_t>(ring) * corners.size() + c) * 1e-3;
                if (!Inside(box, panel.frame) || labelGrid.AnyBoxOverlaps(box)) continue;
                if (symbolGrid.AnyBoxOverlaps(box)) cost += 1e5;
                cost += static_cast<double>(lineGrid.SegmentsCrossing(box, 10));
                if (cost < bestCost) {
                    bestCost = cost;
                    best = box;
                }
            }
            if (bestCost < 1) break;  // free of everything: nearer places come first
        }
        if (bestCost == std::numeric_limits<double>::max()) continue;
        labelGrid.AddBox(best);
        panel.labels.push_back({mark.label, best, best.left, best.bottom - kDescent});
    }
}

// ---- SVG text

std::string Xml(std::string_view text) {
    std::string escaped;
    // A name with a control character or bytes that are no UTF-8 would make the whole plan
    // unreadable.
    for (const char c : ForXml(text)) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string N(double value) { return FormatFixed(value, 2); }

constexpr const char* kKnownStyle = "fill=\"black\"";
constexpr const char* kStationStyle = "fill=\"white\" stroke=\"#1f4e9e\" stroke-width=\"1.5\"";
constexpr const char* kObservedStyle = "fill=\"white\" stroke=\"#b03a2e\" stroke-width=\"1.5\"";
constexpr const char* kSightStyle = "stroke=\"#8c8c8c\" stroke-width=\"1\"";

void KnownSymbol(std::ostream& out, double x, double y) {
    out << "<circle class=\"known\" cx=\"" << N(x) << "\" cy=\"" << N(y) << "\" r=\"" << N(kKnownRadius)
        << "\" " << kKnownStyle << "/>\n";
}

void StationSymbol(std::ostream& out, double x, double y) {
    out << "<path class=\"station\" d=\"M " << N(x) << " " << N(y - kStationHalf) << " L "
        << N(x + kStationHalf) << " " << N(y + kStationHalf * 0.7) << " L " << N(x - kStationHalf) << " "
        << N(y + kStationHalf * 0.7) << " Z\" " << kStationStyle << "/>\n";
}

void ObservedSymbol(std::ostream& out, double x, double y) {
    out << "<circle class=\"observed\" cx=\"" << N(x) << "\" cy=\"" << N(y) << "\" r=\"" << N(kObservedRadius)
        << "\" " << kObservedStyle << "/>\n";
}

void SightLineSymbol(std::ostream& out, double x1, double y1, double x2, double y2) {
    out << "<line class=\"sight\" x1=\"" << N(x1) << "\" y1=\"" << N(y1) << "\" x2=\"" << N(x2) << "\" y2=\""
        << N(y2) << "\" " << kSightStyle << "/>\n";
}

void Text(std::ostream& out, const char* cls, double x, double y, const std::string& text,
          const char* extra = "") {
    out << "<text class=\"" << cls << "\" x=\"" << N(x) << "\" y=\"" << N(y) << "\"" << extra << ">"
        << Xml(text) << "</text>\n";
}

void WriteTicks(std::ostream& out, const Panel& panel) {
    const Box& f = panel.frame;
    const int decimals = DecimalsFor(panel.tickStep);
    const double maxE = panel.minE + (f.right - f.left) / panel.scale;
    const double minN = panel.maxN - (f.bottom - f.top) / panel.scale;
    out << "<g class=\"ticks\" font-size=\"10\" fill=\"#333333\">\n";
    // Counted in whole steps, so that no rounding adds up along the edge.
    const double step = panel.tickStep;
    for (double k = std::ceil(panel.minE / step); k * step <= maxE; ++k) {
        const double e = k * step;
        const double x = panel.XOf({e, 0});
        out << "<line x1=\"" << N(x) << "\" y1=\"" << N(f.bottom) << "\" x2=\"" << N(x) << "\" y2=\""
            << N(f.bottom + 5) << "\" stroke=\"black\"/>\n";
        Text(out, "tick-e", x, f.bottom + 17, FormatFixed(e, decimals), " text-anchor=\"middle\"");
    }
    for (double k = std::ceil(minN / step); k * step <= panel.maxN; ++k) {
        const double n = k * step;
        const double y = panel.YOf({0, n});
        out << "<line x1=\"" << N(f.left - 5) << "\" y1=\"" << N(y) << "\" x2=\"" << N(f.left) << "\" y2=\""
            << N(y) << "\" stroke=\"black\"/>\n";
        const std::string rotate =
            " text-anchor=\"middle\" transform=\"rotate(-90 " + N(f.left - 9) + " " + N(y) + ")\"";
        Text(out, "tick-n", f.left - 9, y, FormatFixed(n, decimals), rotate.c_str());
    }
    out << "</g>\n";
}

void WriteNorthArrow(std::ostream& out, const Panel& panel) {
    const double x = panel.frame.right + kMarginRight / 2;
    const double top = panel.frame.top + 16;
    out << "<g class=\"north-arrow\">\n";
    out << "<path d=\"M " << N(x) << " " << N(top) << " L " << N(x + 7) << " " << N(top + 26) << " L " << N(x)
        << " " << N(top + 20) << " L " << N(x - 7) << " " << N(top + 26) << " Z\" fill=\"black\"/>\n";
    Text(out, "north", x, top - 4, "N", " text-anchor=\"middle\" font-size=\"14\" font-weight=\"bold\"");
    out << "</g>\n";
}

void WriteScaleBar(std::ostream& out, const Panel& panel) {
    const double x = panel.frame.left;
    const double y = panel.frame.bottom + 44;
    const double length = panel.scaleBarMetres * panel.scale;
    out << "<g class=\"scale-bar\">\n";
    out << "<rect class=\"scale-bar-length\" x=\"" << N(x) << "\" y=\"" << N(y) << "\" width=\"" << N(length)
        << "\" height=\"5\" fill=\"white\" stroke=\"black\"/>\n";
    out << "<rect x=\"" << N(x) << "\" y=\"" << N(y) << "\" width=\"" << N(length / 2)
        << "\" height=\"5\" fill=\"black\"/>\n";
    Text(out, "scale-label", x + length + 6, y + 6,
         FormatFixed(panel.scaleBarMetres, DecimalsFor(panel.scaleBarMetres)) + " m");
    out << "</g>\n";
}

void WriteLegend(std::ostream& out, const Panel& panel) {
    double x = panel.frame.left;
    const double y = panel.frame.bottom + 76;
    out << "<g class=\"legend\">\n";
    auto entry = [&](double symbolWidth, const std::string& text) {
        Text(out, "legend-entry", x + symbolWidth + 6, y + 4, text);
        x += symbolWidth + 6 + TextWidth(text) + 18;
    };
    KnownSymbol(out, x + kKnownRadius, y);
    entry(2 * kKnownRadius, "Known points");
    StationSymbol(out, x + kStationHalf, y);
    entry(2 * kStationHalf, "Stations");
    ObservedSymbol(out, x + kObservedRadius, y);
    entry(2 * kObservedRadius, "Observed points");
    SightLineSymbol(out, x, y, x + 18, y);
    entry(18, "Sight lines");
    out << "</g>\n";
}

}  // namespace

PlanLayout LayOut(std::vector<FilePlan> files) {
    PlanLayout layout;
    double top = 0;
    for (const FilePlan& file : files) {
        Panel panel;
        Extent extent = ExtentOf(file);
        // A lone point or a short line still gets a plan of some metres around it.
        const double spanE = std::max(extent.maxE - extent.minE, kLeastSpan);
        const double spanN = std::max(extent.maxN - extent.minN, kLeastSpan);
        const double padding = kPadding * std::max(spanE, spanN);
        panel.scale = kLongSide / (std::max(spanE, spanN) + 2 * padding);
        const double width = std::max((spanE + 2 * padding) * panel.scale, kMinWidth);
        const double height = std::max((spanN + 2 * padding) * panel.scale, kMinHeight);
        // Centred: the extra room of a narrow survey goes to both sides.
        panel.minE = (extent.minE + extent.maxE) / 2 - width / 2 / panel.scale;
        panel.maxN = (extent.minN + extent.maxN) / 2 + height / 2 / panel.scale;
        panel.frame = {kMarginLeft, top + kTitleHeight, kMarginLeft + width, top + kTitleHeight + height};
        panel.tickStep = RoundDown(std::max(width, height) / panel.scale / 4);
        panel.scaleBarMetres = RoundDown(width / 4 / panel.scale);
        PlaceLabels(file, panel);

        layout.width = std::max(layout.width, panel.frame.right + kMarginRight);
        top = panel.frame.bottom + kFooterHeight + kPanelGap;
        layout.panels.push_back(std::move(panel));
    }
    layout.height = std::max(top - kPanelGap, 0.0);
    layout.files = std::move(files);
    return layout;
}

void WriteSvg(const PlanLayout& layout, std::ostream& out) {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << N(layout.width) << "\" height=\""
        << N(layout.height) << "\" viewBox=\"0 0 " << N(layout.width) << " " << N(layout.height) << "\">\n";
    out << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out << "<g font-family=\"sans-serif\" font-size=\"" << N(kFontSize) << "\">\n";
    for (std::size_t i = 0; i < layout.panels.size(); ++i) {
        const Panel& panel = layout.panels[i];
        const FilePlan& file = layout.files[i];
        const Box& f = panel.frame;
        out << "<g class=\"panel\">\n";
        Text(out, "title", f.left, f.top - 16, file.title, " font-size=\"16\" font-weight=\"bold\"");
        out << "<rect class=\"frame\" x=\"" << N(f.left) << "\" y=\"" << N(f.top) << "\" width=\""
            << N(f.right - f.left) << "\" height=\"" << N(f.bottom - f.top)
            << "\" fill=\"none\" stroke=\"black\"/>\n";
        WriteTicks(out, panel);
        for (const SightLine& line : file.sightLines) {
            SightLineSymbol(out, panel.XOf(line.from), panel.YOf(line.from), panel.XOf(line.to),
                            panel.YOf(line.to));
        }
        // A known point under a station shows as a dot inside its triangle.
        for (const Mark& mark : file.stations) StationSymbol(out, panel.XOf(mark.at), panel.YOf(mark.at));
        for (const Mark& mark : file.observedPoints)
            ObservedSymbol(out, panel.XOf(mark.at), panel.YOf(mark.at));
        for (const Mark& mark : file.knownPoints) KnownSymbol(out, panel.XOf(mark.at), panel.YOf(mark.at));
        for (const PlacedLabel& label : panel.labels) Text(out, "label", label.x, label.y, label.text);
        if (file.knownPoints.empty() && file.stations.empty() && file.observedPoints.empty()) {
            Text(out, "empty", (f.left + f.right) / 2, (f.top + f.bottom) / 2,
                 "nothing to draw: no position was read", " text-anchor=\"middle\" fill=\"#666666\"");
        }
        WriteNorthArrow(out, panel);
        WriteScaleBar(out, panel);
        WriteLegend(out, panel);
        out << "</g>\n";
    }
    out << "</g>\n</svg>\n";
}

}  // namespace tsimport::plan

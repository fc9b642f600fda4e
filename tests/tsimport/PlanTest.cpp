#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tsimport/plan/Plan.h"
#include "tsimport/plan/Styles.h"

namespace {

using tsimport::SurveyFile;
using tsimport::SurveyObservation;
using tsimport::SurveyPoint;
using tsimport::SurveyStation;
using tsimport::plan::FilePlan;
using tsimport::plan::Position;

// Takes north before east, while Position is initialised east first. The source keeps its default,
// which the plan counts as a known point.
SurveyPoint Point(const char* name, double n, double e) {
    SurveyPoint point;
    point.name = name;
    point.n = n;
    point.e = e;
    return point;
}

// Without coordinates the station stays unplaced, which is how a test gets a station that cannot
// be drawn.
SurveyStation Station(const char* name, std::optional<double> n = {}, std::optional<double> e = {}) {
    SurveyStation station;
    station.name = name;
    station.n = n;
    station.e = e;
    return station;
}

// The station is a zero-based index into the stations in the order they were added, while the
// target is a name that the plan has to look up.
SurveyObservation Observation(std::size_t station, const char* target, double direction, double zenith,
                              std::optional<double> slope, std::optional<double> horizontal) {
    SurveyObservation observation;
    observation.station = station;
    observation.target = target;
    observation.firstAngle = direction;
    observation.secondAngle = zenith;
    observation.firstDistance = slope;
    observation.secondDistance = horizontal;
    return observation;
}

// The source decides the group: a computed point lands in observedPoints, any other placed point
// in knownPoints.
SurveyPoint Computed(SurveyPoint point) {
    point.source = tsimport::Source::Computed;
    return point;
}

SurveyStation Computed(SurveyStation station) {
    station.source = tsimport::Source::Computed;
    return station;
}

// examples/traverse.txt as the writers get it, with the positions its observations give.
SurveyFile Traverse(const char* name = "traverse.txt") {
    // K1 is both a point and a station at the same place, which the label counts further down rely
    // on. The computed positions fit the distances: K1 to W1 differs by 44.920 north and 105.460
    // east, which gives the 114.628 of its observation.
    SurveyFile file;
    file.name = name;
    file.points = {Point("K1", 5000.000, 3000.000), Point("K2", 5125.430, 3210.775),
                   Point("K3", 4890.210, 3340.120), Computed(Point("W1", 4955.0801, 3105.4598))};
    file.stations = {Station("K1", 5000.000, 3000.000), Computed(Station("T1", 4921.3182, 3188.6416)),
                     Computed(Station("T2", 4802.4554, 3362.1893))};
    // Station indexes 0, 1 and 2 stand for K1, T1 and T2.
    file.observations = {
        Observation(0, "K2", 46.89797, 90.51671, 245.283, 245.273),
        Observation(0, "W1", 100.72566, 90.37088, 114.631, 114.628),
        Observation(0, "T1", 100.29527, 90.16315, 204.394, 204.393),
        Observation(1, "K1", 91.63077, 89.79481, 204.395, 204.393),
        Observation(1, "T2", 283.39714, 89.57863, 210.356, 210.350),
        Observation(2, "T1", 226.70724, 90.36771, 210.355, 210.350),
        Observation(2, "K3", 268.18313, 90.10764, 90.488, 90.488),
    };
    return file;
}

// The comparison includes the limit, so a tolerance of 0 asks for exactly equal coordinates.
bool Near(const Position& a, const Position& b, double tolerance) {
    return std::hypot(a.e - b.e, a.n - b.n) <= tolerance;
}

// Compares places rather than indexes, so lines starting at different records of one place are
// counted together.
int LinesFrom(const FilePlan& plan, const Position& at) {
    int count = 0;
    for (std::uint32_t i = 0; i < plan.sightLines.Size(); ++i)
        count += Near(plan.At(plan.sightLines[i].from), at, 1e-9) ? 1 : 0;
    return count;
}

std::vector<FilePlan> Plans(std::vector<SurveyFile> files) {
    std::vector<FilePlan> plans;
    for (const SurveyFile& file : files) plans.push_back(tsimport::plan::PlanOf(file));
    return plans;
}

std::string Svg(std::vector<FilePlan> files) {
    std::ostringstream out;
    tsimport::plan::WriteSvg(tsimport::plan::LayOut(std::move(files)), out);
    return out.str();
}

// Returns the first capture group of each match, not the whole match, so every pattern passed in
// needs a group around the part wanted.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

// The leading space keeps a search for width from matching the end of stroke-width. A missing
// attribute gives NAN, which makes the comparisons built on it fail instead of passing on a
// default number.
double Attribute(const std::string& element, const std::string& name) {
    const auto values = Matches(element, " " + name + "=\"([-0-9.]+)\"");
    return values.empty() ? NAN : std::stod(values.front());
}

TEST(PlanTest, DrawsThePositionsTheSurveyHoldsAndSightsBetweenThem) {
    SurveyFile file = Traverse();
    file.points.push_back(Point("FAR", 1e300, 0));  // a mistake that would shrink the rest to a dot
    file.points.push_back(Point("NOPOS", 0, 0));
    // Only the north is removed; a point with just one coordinate has no position either.
    file.points.back().n.reset();
    file.stations.push_back(Station("LOST"));
    file.stations.push_back(Station("K1", 5000.000, 3000.000));  // set up again
    // Index 3 is LOST, so this sight has no place to start from. The next one starts at the
    // repeated K1, index 4, but its target has no position. Neither adds a line to the seven of
    // the traverse.
    file.observations.push_back(Observation(3, "K2", 0, 90, 10, 10));
    file.observations.push_back(Observation(4, "NOPOS", 0, 90, 10, 10));
    const FilePlan plan = tsimport::plan::PlanOf(file);

    // K1, K2 and K3; FAR is left out for its absurd north and NOPOS for its missing one.
    EXPECT_EQ(plan.knownPoints.Size(), 3u);
    ASSERT_EQ(plan.observedPoints.Size(), 1u);
    EXPECT_EQ(plan.Label(plan.observedPoints[0]), "W1");
    EXPECT_EQ(plan.observedPoints[0].record, 1u);  // the first sight of W1
    ASSERT_EQ(plan.stations.Size(), 3u);           // K1 once, T1, T2; LOST has no position
    EXPECT_EQ(plan.Label(plan.stations[2]), "T2");
    // Every sight of the file between two positions: K1 to K2, W1, T1; T1 to K1, T2; T2 to T1, K3.
    EXPECT_EQ(plan.sightLines.Size(), 7u);
    EXPECT_EQ(LinesFrom(plan, plan.At(plan.stations[0].at)), 3);
    EXPECT_EQ(LinesFrom(plan, plan.At(plan.stations[1].at)), 2);
    EXPECT_TRUE(Near(plan.At(plan.sightLines[1].to), {3105.4598, 4955.0801}, 0));
}

// Records as the computing writer hands them over: a target is sighted before it has a place (a
// station set up later, a point computed at the end of the file), and a name that is both a point
// and a station is aimed at as the point, whichever came first.
TEST(PlanTest, SightsReachTargetsPlacedAfterThem) {
    // Stations are numbered in the order they are handed over, so S1 is 0, S2 is 1 and W2 is 2.
    // Observations refer to those numbers, and a station must come before its own sights here,
    // though a target need not.
    tsimport::plan::CPlanBuilder builder;
    builder.BeginFile("streamed.txt");
    builder.Station(Station("S1", 0, 0));
    builder.Observation(Observation(0, "S2", 0, 90, 10, 10));    // set up next
    builder.Observation(Observation(0, "W1", 0, 90, 10, 10));    // computed at the end
    builder.Observation(Observation(0, "NONE", 0, 90, 10, 10));  // never placed
    builder.Station(Station("S2", 10, 0));
    builder.Observation(Observation(1, "W1", 0, 90, 10, 10));
    builder.Observation(Observation(1, "S2", 0, 90, 10, 10));  // its own place: nothing to draw
    builder.Observation(Observation(1, "W2", 0, 90, 10, 10));  // the point W2, not the station
    builder.Station(Station("W2", 0, 10));
    builder.Point(Computed(Point("W1", 5, 5)));
    builder.Point(Computed(Point("W2", 20, 20)));
    builder.Observation(Observation(2, "W1", 0, 90, 10, 10));
    const FilePlan plan = builder.EndFile();

    ASSERT_EQ(plan.observedPoints.Size(), 2u);
    // Records count from zero over the observations: the sight of S2 is 0 and that of W1 is 1.
    EXPECT_EQ(plan.observedPoints[0].record, 1u);  // W1's first sight, before it was placed
    std::vector<std::pair<std::string, std::string>> lines;
    for (std::uint32_t i = 0; i < plan.sightLines.Size(); ++i) {
        const auto& line = plan.sightLines[i];
        // Each end becomes "north,east" with the six decimals of std::to_string, so that a failure
        // prints readable pairs.
        lines.emplace_back(std::to_string(plan.At(line.from).n) + "," + std::to_string(plan.At(line.from).e),
                           std::to_string(plan.At(line.to).n) + "," + std::to_string(plan.At(line.to).e));
    }
    const std::string origin = "0.000000,0.000000", s2 = "10.000000,0.000000", w1 = "5.000000,5.000000",
                      w2Station = "0.000000,10.000000", w2Point = "20.000000,20.000000";
    // Five of the eight sights remain, in the order they were observed and not in the order their
    // targets were placed. NONE and the sight from S2 to itself drop out.
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{
                         {origin, s2}, {origin, w1}, {s2, w1}, {s2, w2Point}, {w2Station, w1}}));
}

// The targets waiting for a place are packed in blocks: names of every length, lengths that take
// two bytes to say, more than one block and a name larger than a block come back as they were, in
// their order, and a list cleared is empty.
TEST(PlanTest, WaitingNamesComeBackInTheirOrder) {
    tsimport::plan::CNameList list;
    std::vector<std::string> names;
    for (int i = 0; i < 400000; ++i) names.push_back("T" + std::to_string(i) + std::string(i % 200, 'x'));
    names.emplace_back();
    names.emplace_back(3u << 20, 'L');
    names.push_back("after");
    for (const std::string& name : names) list.Add(name);
    EXPECT_EQ(list.Size(), names.size());
    std::size_t next = 0;
    bool same = true;
    list.ForEach([&](std::string_view name) { same = same && next < names.size() && name == names[next++]; });
    EXPECT_TRUE(same);
    EXPECT_EQ(next, names.size());
    list.Clear();
    list.ForEach([&](std::string_view) { ADD_FAILURE() << "cleared"; });
    EXPECT_EQ(list.Size(), 0u);
}

TEST(PlanTest, TraverseDrawingHasATrueScaleBarNorthArrowLegendAndTitle) {
    const std::string svg = Svg(Plans({Traverse()}));
    const std::string plan = svg.substr(0, svg.find("class=\"legend\""));

    // The drawing's scale, from where K1 and K2 are drawn.
    const auto known = Matches(plan, "(<use xlink:href=\"#known\"[^>]*>)");
    ASSERT_GE(known.size(), 2u);
    const double pixels = std::hypot(Attribute(known[1], "x") - Attribute(known[0], "x"),
                                     Attribute(known[1], "y") - Attribute(known[0], "y"));
    const double scale = pixels / std::hypot(210.775, 125.430);
    EXPECT_GT(pixels, 100);

    const auto bar = Matches(svg, "(<rect class=\"scale-bar-length\"[^>]*>)");
    const auto label = Matches(svg, "<text class=\"scale-label\"[^>]*>([0-9.]+) m</text>");
    ASSERT_EQ(bar.size(), 1u);
    ASSERT_EQ(label.size(), 1u);
    const double metres = std::stod(label[0]);
    const double leading = metres / std::pow(10.0, std::floor(std::log10(metres)));
    EXPECT_TRUE(leading == 1 || leading == 2 || leading == 5) << metres;
    EXPECT_NEAR(Attribute(bar[0], "width"), metres * scale, 0.1);

    EXPECT_EQ(Matches(svg, "<g class=\"north-arrow\">[\\s\\S]*?<text[^>]*>(N)</text>").size(), 1u);
    EXPECT_EQ(Matches(svg, "<text class=\"title\"[^>]*>([^<]*)</text>"),
              std::vector<std::string>{"traverse.txt"});
    EXPECT_EQ(Matches(svg, "<text class=\"legend-entry\"[^>]*>([^<]*)</text>"),
              (std::vector<std::string>{"Known points", "Stations", "Computed points", "Sight lines"}));
    // One path of the sight lines, and one in the legend.
    const auto sights = Matches(svg, "<path class=\"sight\" d=\"([^\"]*)\"");
    ASSERT_EQ(sights.size(), 2u);
    EXPECT_EQ(Matches(sights[0], "(M)").size(), 7u);
    EXPECT_FALSE(Matches(svg, "<text class=\"tick-e\"[^>]*>([^<]*)</text>").empty());
    EXPECT_FALSE(Matches(svg, "<text class=\"tick-n\"[^>]*>([^<]*)</text>").empty());
}

TEST(PlanTest, LabelsOverlapNeitherEachOtherNorTheSymbols) {
    // Two files, the second crowded: a ring of points around a station, drawn a few pixels apart.
    SurveyFile crowded;
    crowded.name = "crowded & <close>.txt";
    // Points stand 6 m from the centre at 30 degree steps, so neighbours are about 3.1 m apart. P1
    // comes at 106, 100.
    for (int i = 0; i < 12; ++i) {
        const double angle = i * 30 * 3.141592653589793 / 180;
        crowded.points.push_back(Point(("P" + std::to_string(i + 1)).c_str(), 100 + 6 * std::cos(angle),
                                       100 + 6 * std::sin(angle)));
    }
    crowded.points.push_back(Point("FAR", 300, 300));  // so that the circle is drawn small
    // Set up exactly on P1 under the same name, so the two marks must share one label.
    crowded.stations = {Station("P1", *crowded.points[0].n, *crowded.points[0].e)};
    for (int i = 1; i < 12; ++i)
        crowded.observations.push_back(Observation(0, crowded.points[i].name.c_str(), 0, 90, 6, 6));

    const auto layout = tsimport::plan::LayOut(Plans({Traverse(), crowded}));
    ASSERT_EQ(layout.panels.size(), 2u);
    // Panels are stacked downwards, with y growing towards the bottom.
    EXPECT_LE(layout.panels[0].frame.bottom, layout.panels[1].frame.top);
    for (const auto& panel : layout.panels) {
        // The panel's offset in the vector is its index, which also selects its file. The loop
        // must therefore take panels by reference; a copy would have an unrelated address.
        const auto& file = layout.files[static_cast<std::size_t>(&panel - layout.panels.data())];
        SCOPED_TRACE(file.title);
        // For the traverse, seven marks give six entries, because the point K1 and the station K1
        // have the same name and place.
        std::set<std::pair<std::string, std::pair<double, double>>> places;  // a station on a point shares
        for (const auto* marks : {&file.knownPoints, &file.stations, &file.observedPoints}) {
            for (std::uint32_t m = 0; m < marks->Size(); ++m) {
                const Position at = file.At((*marks)[m].at);
                places.insert({std::string(file.Label((*marks)[m])), {at.e, at.n}});
            }
        }
        EXPECT_EQ(panel.labels.size(), places.size());
        for (std::size_t i = 0; i < panel.labels.size(); ++i) {
            const auto& a = panel.labels[i].box;
            EXPECT_TRUE(a.left >= panel.frame.left && a.right <= panel.frame.right &&
                        a.top >= panel.frame.top && a.bottom <= panel.frame.bottom)
                << panel.labels[i].text;
            for (std::size_t j = i + 1; j < panel.labels.size(); ++j) {
                const auto& b = panel.labels[j].box;
                // Strict comparisons let two boxes touch along an edge without counting as an
                // overlap.
                EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                    << panel.labels[i].text << " and " << panel.labels[j].text;
            }
            for (const auto* marks : {&file.knownPoints, &file.stations, &file.observedPoints}) {
                for (std::uint32_t m = 0; m < marks->Size(); ++m) {
                    const double x = panel.XOf(file.At((*marks)[m].at));
                    const double y = panel.YOf(file.At((*marks)[m].at));
                    // Tests the centre of each symbol, including the one the label belongs to, so
                    // a label has to stand beside its own mark.
                    EXPECT_FALSE(x > a.left && x < a.right && y > a.top && y < a.bottom)
                        << panel.labels[i].text << " covers " << file.Label((*marks)[m]);
                }
            }
        }
    }

    std::ostringstream out;
    tsimport::plan::WriteSvg(layout, out);
    EXPECT_EQ(Matches(out.str(), "(<g class=\"panel\">)").size(), 2u);
    // The titles appear in file order, and the second shows that & and the angle brackets are
    // escaped.
    EXPECT_EQ(Matches(out.str(), "<text class=\"title\"[^>]*>([^<]*)</text>"),
              (std::vector<std::string>{"traverse.txt", "crowded &amp; &lt;close&gt;.txt"}));
}

// A dense survey: 40 stations with their names known, 4,000 side shots over the same 200 m. The
// plan keeps one computed point to a cell, draws and names every station and known point, keeps
// its names apart, and says in the legend how many points it left out.
SurveyFile DenseSurvey() {
    SurveyFile dense;
    dense.name = "dense.txt";
    dense.points = {Point("K1", 0, 0), Point("K2", 200, 200)};
    for (int s = 0; s < 40; ++s) {
        const std::string name = "ST" + std::to_string(s + 1);
        dense.stations.push_back(
            Computed(Station(name.c_str(), 20 + (s / 8) * 40 + (s % 2) * 3, 10 + (s % 8) * 25)));
    }
    for (int i = 0; i < 4000; ++i) {
        const std::string name = "P" + std::to_string(i + 1);
        // A scatter without pattern that fills the square.
        const double n = std::fmod(i * 61.803398875, 200.0), e = std::fmod(i * 41.421356237, 200.0);
        dense.points.push_back(Computed(Point(name.c_str(), n, e)));
        dense.observations.push_back(
            Observation(static_cast<std::size_t>(i % 40), name.c_str(), 0, 90, 5, 5));
    }
    return dense;
}

TEST(PlanTest, DenseSurveyIsThinnedAndItsNamesStayApart) {
    const auto layout = tsimport::plan::LayOut(Plans({DenseSurvey()}));
    const auto& panel = layout.panels[0];
    const auto& file = layout.files[0];
    ASSERT_EQ(file.observedPoints.Size(), 4000u);
    EXPECT_GT(panel.observedHidden, 2000u);
    EXPECT_EQ(panel.observedShown.size() + panel.observedHidden, 4000u);

    // Most would crowd, so no two drawn computed points' symbols touch.
    for (std::size_t i = 0; i < panel.observedShown.size(); ++i) {
        const Position a = file.At(file.observedPoints[panel.observedShown[i]].at);
        for (std::size_t j = i + 1; j < panel.observedShown.size(); ++j) {
            const Position b = file.At(file.observedPoints[panel.observedShown[j]].at);
            const double apart =
                std::max(std::fabs(panel.XOf(a) - panel.XOf(b)), std::fabs(panel.YOf(a) - panel.YOf(b)));
            ASSERT_GE(apart, 8) << i << " " << j;
        }
    }
    // Label boxes neither touch nor overlap.
    for (std::size_t i = 0; i < panel.labels.size(); ++i) {
        const auto& a = panel.labels[i].box;
        for (std::size_t j = i + 1; j < panel.labels.size(); ++j) {
            const auto& b = panel.labels[j].box;
            EXPECT_FALSE(a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom)
                << panel.labels[i].text << " and " << panel.labels[j].text;
        }
    }
    std::set<std::string> named;
    for (const auto& label : panel.labels) named.insert(label.text);
    for (std::uint32_t s = 0; s < file.stations.Size(); ++s)
        EXPECT_TRUE(named.count(std::string(file.Label(file.stations[s])))) << file.Label(file.stations[s]);
    EXPECT_TRUE(named.count("K1") && named.count("K2"));

    std::ostringstream out;
    tsimport::plan::WriteSvg(layout, out);
    const std::string svg = out.str();
    const std::string drawn = svg.substr(0, svg.find("class=\"legend\""));
    // Counted without std::regex, whose matching recurses once a character over a long path.
    const auto occurrences = [](const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(occurrences(drawn, "<use xlink:href=\"#observed\""), panel.observedShown.size());
    EXPECT_EQ(occurrences(drawn, "<use xlink:href=\"#station\""), 40u);
    EXPECT_EQ(occurrences(drawn, "<use xlink:href=\"#known\""), 2u);
    std::string hidden = std::to_string(panel.observedHidden);
    if (hidden.size() > 3) hidden.insert(hidden.size() - 3, ",");
    EXPECT_NE(svg.find(">" + hidden + " computed points not drawn where marks would crowd"),
              std::string::npos)
        << hidden;
    // A sight to a point not drawn is not drawn either.
    const std::string sightStart = "<path class=\"sight\" d=\"";
    const std::size_t path = drawn.find(sightStart);
    ASSERT_NE(path, std::string::npos);
    EXPECT_EQ(occurrences(drawn.substr(path, drawn.find('"', path + sightStart.size()) - path), "M"),
              panel.observedShown.size());
}

// A sparse plan leaves out only a point that could not be told from one drawn (its centre inside
// that one's ring); two points whose rings merely touch are both drawn.
TEST(PlanTest, SparseSurveyKeepsPointsThatOnlyTouch) {
    SurveyFile sparse;
    sparse.name = "sparse.txt";
    sparse.points = {Point("K1", 0, 0), Point("K2", 200, 200)};
    for (int i = 0; i < 20; ++i) {
        const double angle = i * 0.3141592653589793;
        const std::string name = "P" + std::to_string(i + 1);
        sparse.points.push_back(
            Computed(Point(name.c_str(), 100 + 80 * std::cos(angle), 100 + 80 * std::sin(angle))));
    }
    sparse.points.push_back(Computed(Point("SAME", 180.02, 100.01)));  // on P1
    sparse.points.push_back(Computed(Point("NEAR", 180, 101.6)));      // beside P1, touching it
    const auto layout = tsimport::plan::LayOut(Plans({sparse}));
    const auto& panel = layout.panels[0];
    const auto& file = layout.files[0];
    ASSERT_EQ(file.observedPoints.Size(), 22u);
    const auto pixels = [&](const Position& a, const Position& b) {
        return std::max(std::fabs(panel.XOf(a) - panel.XOf(b)), std::fabs(panel.YOf(a) - panel.YOf(b)));
    };
    const Position p1 = file.At(file.observedPoints[0].at);
    const double near = pixels(p1, file.At(file.observedPoints[21].at));
    ASSERT_GT(near, 3.5);  // the case is one of touching rings at this plan's scale
    ASSERT_LT(near, 8.0);
    EXPECT_EQ(panel.observedHidden, 1u);
    std::set<std::string> shown;
    for (const auto i : panel.observedShown) shown.insert(std::string(file.Label(file.observedPoints[i])));
    EXPECT_TRUE(shown.count("NEAR") && shown.count("P1"));
    EXPECT_FALSE(shown.count("SAME"));
}

// A computed point's name is left out only where every place beside the point is taken: by the
// edge, a name (kept a unit apart) or a drawn symbol. A place turned down that was free would
// show here as a name missing from room left empty.
// Checked on the dense survey, where symbols take most places, and on a grid of points apart
// whose long names take them.
class NameLeftOutTest : public testing::TestWithParam<bool> {};

SurveyFile LongNames() {
    SurveyFile grid;
    grid.name = "grid.txt";
    grid.stations = {Station("S", 0, 0)};
    for (int i = 0; i < 900; ++i) {
        const std::string name = "POINT-" + std::to_string(100000 + i);
        grid.points.push_back(Computed(Point(name.c_str(), (i / 30) * 2.0, (i % 30) * 2.0 + (i / 30) * 0.3)));
        grid.observations.push_back(Observation(0, name.c_str(), 0, 90, 5, 5));
    }
    return grid;
}

TEST_P(NameLeftOutTest, HadNoRoomBesideItsPoint) {
    using tsimport::plan::Box;
    using tsimport::plan::MarkKind;
    using tsimport::plan::StyleOf;
    const auto layout = tsimport::plan::LayOut(Plans({GetParam() ? DenseSurvey() : LongNames()}));
    const auto& panel = layout.panels[0];
    const auto& file = layout.files[0];
    // The names placed, pinned: a quicker search of the places must still choose the same ones.
    const std::size_t placedCount = GetParam() ? 146 : 39, leftOut = GetParam() ? 973 : 861;
    EXPECT_EQ(panel.labels.size(), placedCount);
    EXPECT_EQ(panel.labelsLeftOut, leftOut);

    const auto overlap = [](const Box& a, const Box& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    std::vector<Box> symbols;
    const auto addSymbols = [&](const auto& marks, double half, const std::vector<std::uint32_t>* only) {
        const std::size_t count = only ? only->size() : marks.Size();
        for (std::size_t i = 0; i < count; ++i) {
            const Position at = file.At(marks[only ? (*only)[i] : static_cast<std::uint32_t>(i)].at);
            const double x = panel.XOf(at), y = panel.YOf(at);
            symbols.push_back({x - half, y - half, x + half, y + half});
        }
    };
    addSymbols(file.stations, StyleOf(MarkKind::Station).half, nullptr);
    addSymbols(file.knownPoints, StyleOf(MarkKind::Known).half, nullptr);
    addSymbols(file.observedPoints, StyleOf(MarkKind::Computed).half, &panel.observedShown);
    std::set<std::string> named;
    for (const auto& label : panel.labels) named.insert(label.text);

    const double h = 0.8 * 12 + 0.25 * 12;  // the text's ascent and descent
    const double half = StyleOf(MarkKind::Computed).half;
    std::size_t unnamed = 0;
    for (const std::uint32_t i : panel.observedShown) {
        const auto& mark = file.observedPoints[i];
        const std::string name(file.Label(mark));
        if (named.count(name)) continue;
        ++unnamed;
        const double x = panel.XOf(file.At(mark.at)), y = panel.YOf(file.At(mark.at));
        const double w = static_cast<double>(name.size()) * 0.62 * 12;
        for (int ring = 0; ring < 3; ++ring) {
            const double d = half + 2 + ring * h;
            for (const auto& [left, top] : std::vector<std::pair<double, double>>{{x + d, y - d - h},
                                                                                  {x + d, y - h / 2},
                                                                                  {x + d, y + d},
                                                                                  {x - d - w, y - d - h},
                                                                                  {x - d - w, y - h / 2},
                                                                                  {x - d - w, y + d},
                                                                                  {x - w / 2, y - d - h},
                                                                                  {x - w / 2, y + d}}) {
                const Box box{left, top, left + w, top + h};
                const Box apart{left - 1, top - 1, left + w + 1, top + h + 1};
                const bool taken =
                    box.left < panel.frame.left || box.right > panel.frame.right ||
                    box.top < panel.frame.top || box.bottom > panel.frame.bottom ||
                    std::any_of(panel.labels.begin(), panel.labels.end(),
                                [&](const auto& label) { return overlap(apart, label.box); }) ||
                    std::any_of(symbols.begin(), symbols.end(),
                                [&](const Box& s) { return overlap(box, s); });
                EXPECT_TRUE(taken) << name << " had room at ring " << ring << ", " << left << " " << top;
            }
        }
    }
    EXPECT_GT(unnamed, 0u);
}

INSTANTIATE_TEST_SUITE_P(PlanTest, NameLeftOutTest, testing::Bool());

}  // namespace

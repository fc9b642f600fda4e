#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tsimport/plan/Plan.h"

namespace {

using tsimport::SurveyFile;
using tsimport::SurveyObservation;
using tsimport::SurveyPoint;
using tsimport::SurveyStation;
using tsimport::plan::FilePlan;
using tsimport::plan::Position;

SurveyPoint Point(const char* name, double n, double e) {
    SurveyPoint point;
    point.name = name;
    point.n = n;
    point.e = e;
    return point;
}

SurveyStation Station(const char* name, std::optional<double> n = {}, std::optional<double> e = {}) {
    SurveyStation station;
    station.name = name;
    station.n = n;
    station.e = e;
    return station;
}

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

// examples/traverse.txt as the import gives it: its units are degrees and metres, so the values
// are the file's own.
SurveyFile Traverse(const char* name = "traverse.txt") {
    SurveyFile file;
    file.name = name;
    file.points = {Point("K1", 5000.000, 3000.000), Point("K2", 5125.430, 3210.775),
                   Point("K3", 4890.210, 3340.120)};
    file.stations = {Station("K1", 5000.000, 3000.000), Station("T1"), Station("T2")};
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

const tsimport::plan::Mark* Find(const std::vector<tsimport::plan::Mark>& marks, const std::string& label) {
    for (const auto& mark : marks) {
        if (mark.label == label) return &mark;
    }
    return nullptr;
}

bool Near(const Position& a, const Position& b, double tolerance) {
    return std::hypot(a.e - b.e, a.n - b.n) <= tolerance;
}

int LinesFrom(const FilePlan& plan, const Position& at) {
    int count = 0;
    for (const auto& line : plan.sightLines) count += Near(line.from, at, 1e-9) ? 1 : 0;
    return count;
}

std::string Svg(const std::vector<FilePlan>& files) {
    std::ostringstream out;
    tsimport::plan::WriteSvg(tsimport::plan::LayOut(files), out);
    return out.str();
}

std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

double Attribute(const std::string& element, const std::string& name) {
    const auto values = Matches(element, " " + name + "=\"([-0-9.]+)\"");
    return values.empty() ? NAN : std::stod(values.front());
}

TEST(PlanTest, TraverseStationsCarryOnFromThePlacesTheirObservationsGive) {
    const FilePlan plan = tsimport::plan::PlanOf(Traverse());

    // Worked out by hand: oriented on K2 at K1, then on the station behind at T1 and T2.
    const auto* t1 = Find(plan.stations, "T1");
    const auto* t2 = Find(plan.stations, "T2");
    ASSERT_NE(t1, nullptr);
    ASSERT_NE(t2, nullptr);
    EXPECT_TRUE(Near(t1->at, {3188.6416, 4921.3182}, 1e-3));
    EXPECT_TRUE(Near(t2->at, {3362.1893, 4802.4554}, 1e-3));
    const auto* wall = Find(plan.observedPoints, "W1");
    ASSERT_NE(wall, nullptr);
    EXPECT_TRUE(Near(wall->at, {3105.4598, 4955.0801}, 1e-3));

    EXPECT_EQ(plan.knownPoints.size(), 3u);
    EXPECT_EQ(plan.observedPoints.size(), 3u);  // W1, T1, T2; K2 and K3 are known
    EXPECT_EQ(plan.sightLines.size(), 7u);
    EXPECT_EQ(LinesFrom(plan, plan.stations[0].at), 3);
    EXPECT_EQ(LinesFrom(plan, t1->at), 2);
    EXPECT_EQ(LinesFrom(plan, t2->at), 2);
}

TEST(PlanTest, PositionsComeFromCoordinatesThenAPointOfTheSameNameThenObservations) {
    SurveyFile file;
    file.name = "a.txt";
    file.points = {Point("A", 100, 0), Point("B", 0, 0), Point("NOPOS", 0, 0), Point("FAR", 1e300, 0)};
    file.points[2].n.reset();  // FAR is a mistake that would shrink the rest to a dot: left out
    file.stations = {Station("B"), Station("LOST"), Station("S", 0, 50)};
    file.observations = {
        Observation(0, "A", 10, 90, 100, 100),                       // orients B: zero points at azimuth 350
        Observation(0, "X", 100, 90, std::nullopt, 20),              // placed: azimuth 90, 20 m east
        Observation(0, "Y", 190, 90, std::nullopt, std::nullopt),    // no distance: not placed
        Observation(1, "A", 0, 90, 10, 10),                          // LOST has no position: nothing drawn
        Observation(2, "X", 0, 90, 30, 30),                          // S has coordinates of its own
        Observation(2, "NOPOS", 0, 90, std::nullopt, std::nullopt),  // a point without a position
    };
    const FilePlan plan = tsimport::plan::PlanOf(file);

    EXPECT_EQ(plan.knownPoints.size(), 2u);
    ASSERT_EQ(plan.stations.size(), 2u);
    EXPECT_EQ(plan.stations[0].label, "B");
    EXPECT_TRUE(Near(plan.stations[0].at, {0, 0}, 0));
    EXPECT_EQ(plan.stations[1].label, "S");
    ASSERT_EQ(plan.observedPoints.size(), 1u);
    EXPECT_EQ(plan.observedPoints[0].label, "X");
    EXPECT_TRUE(Near(plan.observedPoints[0].at, {20, 0}, 1e-9));
    ASSERT_EQ(plan.sightLines.size(), 3u);  // B-A, B-X, S-X
    EXPECT_TRUE(Near(plan.sightLines[2].from, {50, 0}, 0));
    EXPECT_TRUE(Near(plan.sightLines[2].to, {20, 0}, 1e-9));
}

TEST(PlanTest, TraverseDrawingHasATrueScaleBarNorthArrowLegendAndTitle) {
    const std::string svg = Svg({tsimport::plan::PlanOf(Traverse())});
    const std::string plan = svg.substr(0, svg.find("class=\"legend\""));

    // The drawing's scale, from where K1 and K2 are drawn.
    const auto known = Matches(plan, "(<circle class=\"known\"[^>]*>)");
    ASSERT_GE(known.size(), 2u);
    const double pixels = std::hypot(Attribute(known[1], "cx") - Attribute(known[0], "cx"),
                                     Attribute(known[1], "cy") - Attribute(known[0], "cy"));
    const double scale = pixels / std::hypot(210.775, 125.430);
    EXPECT_GT(pixels, 100);

    const auto bar = Matches(svg, "(<rect class=\"scale-bar-length\"[^>]*>)");
    const auto label = Matches(svg, "<text class=\"scale-label\"[^>]*>([0-9.]+) m</text>");
    ASSERT_EQ(bar.size(), 1u);
    ASSERT_EQ(label.size(), 1u);
    const double metres = std::stod(label[0]);
    const double leading = metres / std::pow(10.0, std::floor(std::log10(metres)));
    EXPECT_TRUE(leading == 1 || leading == 2 || leading == 5) << metres;
    EXPECT_NEAR(Attribute(bar[0], "width"), metres * scale, 0.02);

    EXPECT_EQ(Matches(svg, "<g class=\"north-arrow\">[\\s\\S]*?<text[^>]*>(N)</text>").size(), 1u);
    EXPECT_EQ(Matches(svg, "<text class=\"title\"[^>]*>([^<]*)</text>"),
              std::vector<std::string>{"traverse.txt"});
    EXPECT_EQ(Matches(svg, "<text class=\"legend-entry\"[^>]*>([^<]*)</text>"),
              (std::vector<std::string>{"Known points", "Stations", "Observed points", "Sight lines"}));
    EXPECT_EQ(Matches(svg, "(<line class=\"sight\")").size(), 7u + 1u);  // and one in the legend
    EXPECT_FALSE(Matches(svg, "<text class=\"tick-e\"[^>]*>([^<]*)</text>").empty());
    EXPECT_FALSE(Matches(svg, "<text class=\"tick-n\"[^>]*>([^<]*)</text>").empty());
}

TEST(PlanTest, LabelsOverlapNeitherEachOtherNorTheSymbols) {
    // Two files, the second crowded: a ring of points around a station, drawn a few pixels apart.
    SurveyFile crowded;
    crowded.name = "crowded & <close>.txt";
    for (int i = 0; i < 12; ++i) {
        const double angle = i * 30 * 3.141592653589793 / 180;
        crowded.points.push_back(Point(("P" + std::to_string(i + 1)).c_str(), 100 + 6 * std::cos(angle),
                                       100 + 6 * std::sin(angle)));
    }
    crowded.points.push_back(Point("FAR", 300, 300));  // so that the circle is drawn small
    crowded.stations = {Station("P1")};
    for (int i = 1; i < 12; ++i)
        crowded.observations.push_back(Observation(0, crowded.points[i].name.c_str(), 0, 90, 6, 6));

    const auto layout =
        tsimport::plan::LayOut({tsimport::plan::PlanOf(Traverse()), tsimport::plan::PlanOf(crowded)});
    ASSERT_EQ(layout.panels.size(), 2u);
    EXPECT_LE(layout.panels[0].frame.bottom, layout.panels[1].frame.top);
    for (const auto& panel : layout.panels) {
        const auto& file = layout.files[static_cast<std::size_t>(&panel - layout.panels.data())];
        SCOPED_TRACE(file.title);
        EXPECT_EQ(panel.labels.size(),
                  file.knownPoints.size() + file.observedPoints.size());  // stations on points share
        for (std::size_t i = 0; i < panel.labels.size(); ++i) {
            const auto& a = panel.labels[i].box;
            EXPECT_TRUE(a.left >= panel.frame.left && a.right <= panel.frame.right &&
                        a.top >= panel.frame.top && a.bottom <= panel.frame.bottom)
                << panel.labels[i].text;
            for (std::size_t j = i + 1; j < panel.labels.size(); ++j) {
                const auto& b = panel.labels[j].box;
                EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                    << panel.labels[i].text << " and " << panel.labels[j].text;
            }
            for (const auto* marks : {&file.knownPoints, &file.stations, &file.observedPoints}) {
                for (const auto& mark : *marks) {
                    const double x = panel.XOf(mark.at);
                    const double y = panel.YOf(mark.at);
                    EXPECT_FALSE(x > a.left && x < a.right && y > a.top && y < a.bottom)
                        << panel.labels[i].text << " covers " << mark.label;
                }
            }
        }
    }

    std::ostringstream out;
    tsimport::plan::WriteSvg(layout, out);
    EXPECT_EQ(Matches(out.str(), "(<g class=\"panel\">)").size(), 2u);
    EXPECT_EQ(Matches(out.str(), "<text class=\"title\"[^>]*>([^<]*)</text>"),
              (std::vector<std::string>{"traverse.txt", "crowded &amp; &lt;close&gt;.txt"}));
}

}  // namespace

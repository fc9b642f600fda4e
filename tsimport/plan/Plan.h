#pragma once
// A plan view a surveyor can read: one panel per file with its title, the known points, the
// stations, the observed points and the sight lines, a scale bar, a north arrow, coordinate ticks
// and a legend, labels placed where they cover nothing else.
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "tsimport/survey/Survey.h"

namespace tsimport::plan {

// Plane survey coordinates in metres: east and north.
struct Position {
    double e = 0;
    double n = 0;
};

struct Mark {
    std::string label;
    Position at;
};

struct SightLine {
    Position from;
    Position to;
};

// What one file puts on the plan.
struct FilePlan {
    std::string title;
    std::vector<Mark> knownPoints;     // points with coordinates
    std::vector<Mark> stations;        // set-ups with a position
    std::vector<Mark> observedPoints;  // targets placed by their observations
    std::vector<SightLine> sightLines;
};

// The plan of an imported file. A station without coordinates stands on the point of its name;
// a target that is no known point is placed from an oriented set-up by its direction and
// horizontal distance (directions clockwise, oriented on the first observed target with a
// position); a sight line joins a station to each target wherever both have a position.
FilePlan PlanOf(const SurveyFile& file);
std::vector<FilePlan> PlanOf(const Survey& survey);

// The same plan built as the file's records arrive, in import order (every point before the first
// station, each station followed by its observations), holding one set-up's observations at a time.
class CPlanBuilder {
  public:
    explicit CPlanBuilder(std::string title);
    void Point(const SurveyPoint& point);
    void Station(const SurveyStation& station);
    void Observation(const SurveyObservation& observation);
    FilePlan Finish();

  private:
    struct Sighting {
        std::string target;
        std::optional<double> direction;
        std::optional<double> distance;  // horizontal
    };
    void DrawSetUp();

    FilePlan m_plan;
    std::unordered_map<std::string, Position> m_positions;  // every named place so far; the first wins
    std::optional<Position> m_station;                      // of the set-up being read
    std::vector<Sighting> m_setUp;
};

// A rectangle of the drawing, in its units (pixels), y growing downwards.
struct Box {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

struct PlacedLabel {
    std::string text;
    Box box;       // as estimated from the text's length and the font size
    double x = 0;  // where the text starts, on its baseline
    double y = 0;
};

struct Panel {
    Box frame;                  // the plan area; positions map into it
    double scale = 1;           // drawing units per metre
    double minE = 0, maxN = 0;  // the survey coordinates of the frame's top left corner
    double tickStep = 1;        // metres between coordinate ticks
    double scaleBarMetres = 1;  // the scale bar's length on the ground
    std::vector<PlacedLabel> labels;

    double XOf(const Position& p) const { return frame.left + (p.e - minE) * scale; }
    double YOf(const Position& p) const { return frame.top + (maxN - p.n) * scale; }
};

struct PlanLayout {
    double width = 0;
    double height = 0;
    std::vector<FilePlan> files;
    std::vector<Panel> panels;  // one per file, top to bottom
};

PlanLayout LayOut(std::vector<FilePlan> files);

// The layout as an SVG document.
void WriteSvg(const PlanLayout& layout, std::ostream& out);

}  // namespace tsimport::plan

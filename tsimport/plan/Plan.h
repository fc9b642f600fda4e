#pragma once
// A plan view a surveyor can read: one panel per file with its title, the known points, the
// stations, the observed points and the sight lines, a scale bar, a north arrow, coordinate ticks
// and a legend, labels placed where they cover nothing else.
#include <cstddef>
#include <ostream>
#include <string>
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
    // The record it comes from, by index in its file: a point, a station, or for an observed point
    // the observation that placed it.
    std::size_t record = 0;
};

struct SightLine {
    Position from;
    Position to;
};

// What one file puts on the plan.
struct FilePlan {
    std::string title;
    std::vector<Mark> knownPoints;     // points whose coordinates the file gave
    std::vector<Mark> stations;        // set-ups with a position
    std::vector<Mark> observedPoints;  // points computed from observations
    std::vector<SightLine> sightLines;
};

// The plan of an imported file: its points as the file gave them (known) or as its observations
// placed them (observed), its stations where they have a position, and a sight line from a station
// to each target wherever both have one (the target being the first point of its name, else the
// first station). It places nothing itself: positions are computed before they get here.
FilePlan PlanOf(const SurveyFile& file);
std::vector<FilePlan> PlanOf(const Survey& survey);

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

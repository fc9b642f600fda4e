#pragma once
// A plan view a surveyor can read: one panel per file with its title, the known points, the
// stations, the observed points and the sight lines, a scale bar, a north arrow, coordinate ticks
// and a legend, labels placed where they cover nothing else.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tsimport/support/Names.h"
#include "tsimport/survey/Positions.h"
#include "tsimport/survey/Survey.h"

namespace tsimport::plan {

using tsimport::Position;

// A symbol on the plan: its name (the label) and its place, both numbered in its file's places.
struct Mark {
    CPositions::Id name = CPositions::kNone;
    CPositions::Id at = CPositions::kNone;
    // The record it comes from, by index in its file: a point, a station, or for an observed point
    // the observation that placed it.
    std::uint32_t record = 0;
};

// From a station's place to its target's, in the file's places.
struct SightLine {
    CPositions::Id from = CPositions::kNone;
    CPositions::Id to = CPositions::kNone;
};

// What one file puts on the plan, and no more: names and places once each, marks and sight lines
// as numbers of them.
class CFilePlan {
  public:
    std::string title;
    CPositions places{false};
    coordinates::CBlocks<Mark> knownPoints;     // points whose coordinates the file gave
    coordinates::CBlocks<Mark> stations;        // set-ups with a position, each name once
    coordinates::CBlocks<Mark> observedPoints;  // points computed from observations
    coordinates::CBlocks<SightLine> sightLines;

    Position At(CPositions::Id place) const { return places.At(place); }
    std::string_view Label(const Mark& mark) const { return places.NameOf(mark.name); }
};
using FilePlan = CFilePlan;

// Names one after another, each after its length, in blocks that never move, read back in the
// order they were added: the targets a file sights before it places them, most of which it never
// places, at about a byte more than their text each.
class CNameList {
  public:
    void Add(std::string_view name);
    std::uint32_t Size() const { return m_count; }
    // visit(name) for each, in the order added.
    template <class Visit>
    void ForEach(Visit visit) const {
        for (std::size_t b = 0; b < m_blocks.size(); ++b) {
            const char* at = m_blocks[b].Data();
            const char* const end = at + (b + 1 == m_blocks.size() ? m_used : m_filled[b]);
            while (at < end) visit(ReadText(at));
        }
    }
    void Clear();

  private:
    static constexpr std::size_t kBlockSize = coordinates::kHugePage;
    static std::string_view ReadText(const char*& at);

    std::vector<coordinates::CLargeArray<char>> m_blocks;
    std::vector<std::size_t> m_filled;  // the bytes used of each block before the last
    std::size_t m_used = 0;             // of the last
    std::uint32_t m_count = 0;
};

// Builds the plan of each file from its records as they arrive, keeping only what it draws: the
// file's points as it gave them (known) or as its observations placed them (observed), its
// stations where they have a position, and a sight line from a station to each target wherever
// both have one (the target as CPositions::Target finds it, at the end of the file, since
// computed points come after the observations that placed them). It places nothing itself.
class CPlanBuilder {
  public:
    void BeginFile(const std::string& title);
    void Point(const SurveyPoint& point);
    void Station(const SurveyStation& station);
    void Observation(const SurveyObservation& observation);
    // The file's plan; the builder is ready for the next file.
    CFilePlan EndFile();

  private:
    // A sight line's target until the end of the file: a name, or with kWaiting a name in m_waiting.
    static constexpr CPositions::Id kWaiting = 0x80000000u;

    // The number of `name` with `observation` as its first sight when it has none earlier.
    void Sighted(CPositions::Id name, std::uint32_t observation);
    // The target of each sight line as a place, in place; lines that show nothing are dropped.
    void ResolveLines();

    CFilePlan m_plan;
    CNameList m_waiting;  // targets not known when sighted
    // Of each, the observation that sighted it; at the end of the file, the number of its name.
    coordinates::CBlocks<std::uint32_t> m_waitingFor;
    std::vector<CPositions::Id> m_stationPlaces;  // of each station record, kNone where not drawn
    // Of each name: the first observation that sights it from a station, plus one; 0 for none.
    coordinates::CBlocks<std::uint32_t> m_firstSight;
    std::uint32_t m_points = 0;
    std::uint32_t m_observations = 0;
};

// The plan of a file held whole.
CFilePlan PlanOf(const SurveyFile& file);
std::vector<CFilePlan> PlanOf(const Survey& survey);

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
    std::size_t labelsLeftOut = 0;  // names that found no place clear of the others and the marks
    // The observed points drawn, by their index in the file's plan: one to a cell of the plan a few
    // millimetres wide, so that the centre of a dense survey reads; stations and known points are
    // always drawn. The others are counted in the legend.
    std::vector<std::uint32_t> observedShown;
    std::size_t observedHidden = 0;
    // Of each sight line, whether it ends on an observed point not drawn; empty when none does.
    std::vector<bool> sightHidden;

    double XOf(double e) const { return frame.left + (e - minE) * scale; }
    double YOf(double n) const { return frame.top + (maxN - n) * scale; }
    double XOf(const Position& p) const { return XOf(p.e); }
    double YOf(const Position& p) const { return YOf(p.n); }
};

struct PlanLayout {
    double width = 0;
    double height = 0;
    std::vector<CFilePlan> files;
    std::vector<Panel> panels;  // one per file, top to bottom
};

PlanLayout LayOut(std::vector<CFilePlan> files);

// The layout as an SVG document.
void WriteSvg(const PlanLayout& layout, std::ostream& out);

}  // namespace tsimport::plan

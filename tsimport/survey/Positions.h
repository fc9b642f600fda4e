#pragma once
// Where a file puts each name, kept as its records arrive: one rule for what an observation aims
// at, shared by every output that draws a line from a station to its target.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "tsimport/support/Names.h"
#include "tsimport/survey/Survey.h"

namespace tsimport {

// A place in the coordinates the writers are handed: east, north and, where known, the height.
struct Position {
    double e = 0;
    double n = 0;
    std::optional<double> z = std::nullopt;
};

template <class Item>
std::optional<Position> PositionOf(const Item& item) {
    if (!item.e || !item.n) return std::nullopt;
    return Position{*item.e, *item.n, item.z};
}

// Names that may never get a place, back to back until the end of their file, when each is looked
// for: a survey observes many targets that it never places, and each costs its text and a number.
class CNameQueue {
  public:
    void Add(std::string_view name) {
        m_text += name;
        m_ends.Add() = m_text.size();
    }
    std::uint32_t Size() const { return m_ends.Size(); }
    std::string_view operator[](std::uint32_t index) const {
        const std::uint64_t begin = index == 0 ? 0 : m_ends[index - 1];
        return std::string_view(m_text).substr(begin, m_ends[index] - begin);
    }
    void Clear() {
        m_text = {};
        m_ends.Clear();
    }

  private:
    std::string m_text;
    coordinates::CBlocks<std::uint64_t> m_ends;
};

// The places of one file and its names, each name kept once. A place is numbered in the order it
// was added; a name is numbered as coordinates::CNames numbers it.
class CPositions {
  public:
    using Id = std::uint32_t;
    static constexpr Id kNone = coordinates::CNames::kNone;

    // Heights cost a number a place; outputs that draw on a plane leave them out.
    explicit CPositions(bool heights = true) : m_heights(heights) {}

    void Clear();
    // Each gives the place of the record, or kNone when it has no coordinates.
    Id Point(const SurveyPoint& point);
    Id Station(const SurveyStation& station);
    // The same, and the number of the record's name, without looking the name up again.
    Id Point(const SurveyPoint& point, Id& name);
    Id Station(const SurveyStation& station, Id& name);

    Id Name(std::string_view name);  // added when new
    Id Find(std::string_view name) const;
    // Fetches where the look-up of `name` begins into the processor's cache, some look-ups ahead.
    void Prefetch(std::string_view name) const { m_names.Prefetch(name); }
    std::string_view NameOf(Id name) const { return m_names[name]; }
    std::uint32_t Names() const { return m_names.Size(); }

    // What an observation of `name` aims at: the first point of that name with coordinates, else
    // the first such station; kNone while neither has come.
    Id Target(Id name) const;
    // Where a traverse passes `name`: the first station with coordinates, else the first point.
    Id StationOrPoint(Id name) const;
    // The first station of `name` with coordinates.
    Id FirstStation(Id name) const { return name == kNone ? kNone : m_byName[name].station; }

    Position At(Id place) const;
    double E(Id place) const { return m_places[place].e; }
    double N(Id place) const { return m_places[place].n; }

  private:
    struct Firsts {
        Id point = kNone;
        Id station = kNone;
    };
    struct Plane {
        double e, n;
    };

    // The place of a record of `name`, remembered as the name's first of its kind when it is.
    template <class Item>
    Id Add(const Item& item, Id Firsts::*first, Id& name);

    bool m_heights;
    coordinates::CNames m_names;
    coordinates::CBlocks<Firsts> m_byName;
    coordinates::CBlocks<Plane> m_places;
    coordinates::CBlocks<double> m_z;  // NaN where none was given; empty without heights
};

}  // namespace tsimport

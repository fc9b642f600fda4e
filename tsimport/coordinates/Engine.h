#pragma once
// Positions from a day's observations. Each set-up whose station has a position is oriented on its
// first observation of a place that has one, and places what it observes by direction and
// horizontal distance; a station placed so carries the traverse on. At the end of a file the
// chains of set-ups are closed on the places of known position they reach, and on request adjusted
// by the compass rule. Fed names and values in file order; keeps one entry per distinct name and
// one per set-up, never one per observation.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tsimport/coordinates/Instrument.h"
#include "tsimport/coordinates/Reading.h"
#include "tsimport/coordinates/Tolerances.h"
#include "tsimport/support/Names.h"

namespace tsimport::coordinates {

// Plane survey coordinates in metres.
struct Place {
    double e = 0;
    double n = 0;
    std::optional<double> h;
};

enum class Source {
    File,      // the file gave it: a point, or a station's own coordinates
    Computed,  // placed from an observation
    Adjusted,  // computed, then moved by the traverse adjustment
    Resected,  // a free station: placed from its sights to places of known position
};

// file, computed, adjusted, resected: as every output names them.
std::string_view NameOf(Source source);

struct Located {
    Place at;
    Source source = Source::File;
    bool station = false;   // a station of the file bears the name
    std::string_view code;  // computed: the code of the observation that placed it, kept by the
                            // engine until the next BeginFile
};

// A second observation of a place that already had a position: where this one puts it, minus the
// position it had.
struct Check {
    std::size_t setUp = 0;  // index of the set-up in the file, from 0
    std::string station;
    std::string target;
    bool known = false;  // the first position came from the file, not from an observation
    double de = 0, dn = 0;
    std::optional<double> dh;
    double direction = 0, horizontal = 0;  // the observation, reduced
};

// A word about what could not be computed, one per set-up and cause.
struct Note {
    std::size_t setUp = 0;
    std::string station;
    std::string text;
};

enum class Closure { Open, Loop, Link };
// open, loop, link.
std::string_view NameOf(Closure closure);

struct Traverse {
    std::vector<std::string> stations;  // in order; a closed one ends on the place it closes on
    Closure closure = Closure::Open;
    double length = 0;  // metres, along its legs
    // Closed traverses: the carried azimuth of the closing direction minus its known azimuth, in
    // degrees, when one was observed; the computed closing position minus its known one.
    std::optional<double> angular;
    std::optional<double> de, dn, dh;
    std::optional<double> total;
    // 1 : precision, from the balanced misclosure (the one the compass rule distributes); none when
    // it is nil.
    std::optional<double> precision;
    bool adjusted = false;
    // Closed traverses: the linear misclosure once the angular one is shared out equally among the
    // angles, the tolerances it was held to, and, outside them, the observation that likely caused it.
    std::optional<double> balancedDe, balancedDn, balancedTotal;
    std::optional<double> angularTolerance;    // degrees, where an angular misclosure was measured
    std::optional<double> precisionTolerance;  // N of 1 : N
    std::optional<bool> within;                // both misclosures within their tolerances
    std::string likelyBlunder;                 // in words, with its numbers; empty when none
    // Legs whose height difference is the mean of the two ends' (each set-up sighting the other);
    // `dh` then is the misclosure of those means.
    std::size_t reciprocalLegs = 0;
};

struct FileOutcome {
    std::vector<Traverse> traverses;
    std::vector<Check> checks;
    std::vector<Note> notes;
};

// LeastSquares: the engine computes as without an adjustment, and the computing writer adjusts
// the file's observations at its end (Network.h).
enum class Adjustment { None, Compass, LeastSquares };

class CCoordinateEngine {
  public:
    CCoordinateEngine(Reading reading, Adjustment adjustment, Instrument instrument = {});

    void BeginFile();
    void Point(std::string_view name, std::optional<double> e, std::optional<double> n,
               std::optional<double> h);
    // Starts a set-up; returns where its station stands, when that is known by now.
    std::optional<Located> Station(std::string_view name, std::optional<double> e, std::optional<double> n,
                                   std::optional<double> h, std::optional<double> instrumentHeight);
    void Observation(std::string_view target, const Values& values, std::string_view code = {});
    // Closes the file's traverses (and adjusts them when asked). Find and ForEachComputed then give
    // the final positions until the next BeginFile.
    FileOutcome EndFile();

    const Located* Find(std::string_view name) const;
    // Every position that came from observations, in the order it was computed, as
    // visit(const std::string& name, const Located&).
    template <class Visit>
    void ForEachComputed(Visit visit) const {
        std::string name;  // one buffer for every name
        for (const std::uint32_t id : m_computed) {
            const Located& located = m_entries[id].located;
            if (located.source == Source::File) continue;
            name.assign(m_names[id]);
            visit(std::as_const(name), located);
        }
    }

    const Reading& ReadingInForce() const { return m_reading; }
    // The grid scale of the file's horizontal distances, once its location is known.
    void SetScale(double scale) { m_reading.scale = scale; }

    // What a closed traverse may miss by; one outside it is not adjusted.
    void SetTolerances(const Tolerances& tolerances) { m_tolerances = tolerances; }

  private:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    struct Entry {
        Located located;
        bool placed = false;
        std::uint32_t setUp = kNone;           // the set-up that computed it
        double direction = 0, horizontal = 0;  // how, for the adjustment
        bool onTraverse = false;               // adjusted as a station of a traverse
    };

    struct Sight {
        std::string target;
        double direction = 0;
        bool known = false;
    };

    struct SetUp {
        std::string station;
        std::optional<Place> at;
        Source source = Source::File;
        std::optional<double> instrumentHeight;
        std::optional<double> orientation;  // azimuth of the circle's zero, degrees
        std::optional<Sight> backsight;
        std::uint32_t from = kNone;                  // the set-up that placed the station
        double legDirection = 0, legHorizontal = 0;  // how that set-up saw it
        std::size_t uncomputed = 0, absurd = 0;
        std::optional<double> backRise;  // the backsight's height minus the station's, as observed
    };

    struct Pending {
        std::uint32_t target = kNone;  // a name
        std::uint32_t code = kNone;    // a code, or kNone for none
        Values values;
    };

    // A traverse that closes, as the adjustment needs it.
    struct ClosedChain {
        std::size_t traverse = 0;  // in the file's outcome
        std::vector<std::uint32_t> setUps;
        Place closesOn;
        double closingDirection = 0, closingHorizontal = 0;
        std::optional<double> angular;
        bool within = true;
        std::optional<double> closingDh;     // the closing sight's height, computed minus known
        std::uint32_t closingSetUp = kNone;  // the set-up on the closing place after the traverse
    };

    // The legs of a closed traverse with the angular misclosure shared out, and the linear
    // misclosure that leaves.
    struct Legs {
        std::vector<double> de, dn, length;
        double total = 0;
        double missE = 0, missN = 0;
        // Heights: each leg's rise (the mean of both ends' where both sighted), when every leg has
        // one and the ends have heights; the misclosure they leave.
        std::vector<double> dh;
        std::optional<double> missH;
        std::size_t reciprocal = 0;
    };

    // The entry of a name, as its number: the same number names it in m_names.
    std::uint32_t EntryOf(std::string_view name);
    const Entry* Placed(std::string_view name) const;
    bool TryOrient(std::string_view target, const Values& values);
    void Radiate(std::string_view target, const Values& values, std::string_view code);
    void EndSetUp();
    // A set-up on a station without a position, placed from its held sights to known places.
    bool TryResect();
    void Close(FileOutcome& outcome);
    std::optional<double> AngularMisclosure(std::uint32_t last, const Check& closing) const;
    Legs BalancedLegs(const ClosedChain& chain) const;
    void RiseOfLegs(const ClosedChain& chain, Legs& legs) const;
    void HoldToTolerances(const ClosedChain& chain, Traverse& traverse) const;
    std::string LikelyBlunder(const ClosedChain& chain, const Traverse& traverse, const Legs& legs) const;
    void Adjust(FileOutcome& outcome);
    // `turn`: per set-up, the correction of its orientation, degrees; set for set-ups of traverses.
    void AdjustChain(const ClosedChain& chain, std::vector<std::optional<double>>& turn);
    void Reradiate(const std::vector<std::optional<double>>& turn);

    Reading m_reading;
    Adjustment m_adjustment;
    Tolerances m_tolerances;
    Instrument m_instrument;  // weights of a free station
    // One entry per distinct name of the file, numbered as m_names numbers the names.
    CNames m_names;
    CBlocks<Entry> m_entries;
    CNames m_codes;                         // the codes of computed positions, kept once each
    std::vector<std::uint32_t> m_computed;  // entries placed by observations, in that order
    std::vector<SetUp> m_setUps;
    std::vector<Pending> m_pending;  // observations of the set-up before its orientation
    std::vector<Check> m_checks;
    std::vector<Note> m_notes;
    std::vector<ClosedChain> m_closed;
};

}  // namespace tsimport::coordinates

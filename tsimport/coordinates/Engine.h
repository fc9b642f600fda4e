#pragma once
// Positions from a day's observations. A set-up's sights are held until it ends: the faces and
// rounds of one target are reduced to one sight, the set-up is oriented on the mean of its sights
// to places that have a position, and places what it observes by direction and horizontal
// distance; a station placed so carries the traverse on. A point sighted by direction alone from
// two set-ups is intersected, and a set-up that could not be computed when it ended is computed
// once a later one places what it needs. At the end of a file the chains of set-ups are closed on
// the places of known position they reach, and on request adjusted by the compass rule. Fed names
// and values in file order; keeps one entry per distinct name and one per set-up, and the sights
// of the set-up in hand (and of those that wait), never the file's observations.
#include <bit>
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

#if defined(_WIN32) && defined(__GNUC__)
#define TS_SHARED_BITS __attribute__((gcc_struct))
#else
#define TS_SHARED_BITS
#endif

namespace tsimport::coordinates {

// Plane survey coordinates in metres.
struct Place {
    double e = 0;
    double n = 0;
    std::optional<double> h;
};

enum class Source : std::uint8_t {
    File,         // the file gave it: a point, or a station's own coordinates
    Computed,     // placed from an observation
    Adjusted,     // computed, then moved by the traverse adjustment
    Resected,     // a free station: placed from its sights to places of known position
    Intersected,  // where the directions of two or more set-ups cross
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

// A sight of a place that already had a position, the backsight included: where this one puts it,
// minus the position it had.
struct Check {
    std::size_t setUp = 0;  // index of the set-up in the file, from 0
    std::string station;
    std::string target;
    bool known = false;  // the first position came from the file, not from an observation
    double de = 0, dn = 0;
    std::optional<double> dh;
    double direction = 0, horizontal = 0;  // the observation, reduced
    // The horizontal distance measured minus the one between the two positions; the height
    // difference measured minus the one between them is dh.
    std::optional<double> dHorizontal = std::nullopt;
    std::optional<std::int64_t> line = std::nullopt;  // of the sight, when the file said
    bool beyond = false;                              // a difference beyond its tolerance
    bool orienting = false;                           // the set-up's orientation used this sight
};

// One sight of a set-up to a place that had a position: what it says the circle's zero points at.
struct Orientation {
    std::size_t setUp = 0;
    std::string station;
    std::string target;
    double angle = 0;      // the target's bearing minus the circle reading, degrees
    double deviation = 0;  // this angle minus the set-up's mean, degrees
    double distance = 0;   // between the two positions, metres
    double weight = 0;     // its share of the mean; 0 for a sight the mean does not use
    double mean = 0;       // the set-up's orientation, degrees
    std::optional<std::int64_t> line;
    bool beyond = false;  // the deviation is beyond its tolerance
};

// The deviation as metres across the sight, at the target.
double Across(const Orientation& orientation);

// A set-up's instrumental errors: the median of its targets sighted in both faces.
struct Faces {
    std::size_t setUp = 0;
    std::string station;
    std::size_t targets = 0;            // sighted in both faces
    std::optional<double> collimation;  // degrees
    std::optional<double> indexError;   // degrees
};

// A difference beyond its tolerance: a warning, with the line of the sight where known.
struct Breach {
    std::optional<std::int64_t> line;
    std::string text;
};

// The tolerances of the checks of one sight of `distance` metres (3 standard deviations of what
// the instrument's accuracy gives the difference). The one place the rule is written; a check
// tolerance that --tolerance gives (`check`, metres) stands for the distance, height and position.
struct CheckTolerances {
    double horizontal = 0;   // of a distance against the positions, metres
    double height = 0;       // of a height difference, metres
    double position = 0;     // of a second position of a place, metres
    double orientation = 0;  // of a sight's orientation angle from the mean, degrees
    double face = 0;         // of face left minus face right from the set-up's, degrees
    double round = 0;        // of one round's direction from the mean of its face, degrees
};
CheckTolerances CheckTolerancesOf(const Instrument& instrument, double distance,
                                  std::optional<double> check = std::nullopt);

// A word about what could not be computed, one per set-up and cause, or one per point.
struct Note {
    std::size_t setUp = 0;
    std::string station;
    std::string text;
    std::string point = {};  // the point not placed, for a note about one point
    bool uncomputed = true;  // false for a word about what was computed (a free station's sights)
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

    // Closed traverses: the computation as a surveyor's sheet sets it out, a row per station in
    // order, the closing place last. Angles and bearings in degrees, lengths in metres.
    struct SheetRow {
        // Clockwise from the sight behind (at the first station, the backsight) to the leg ahead (at
        // the closing place, the foresight); none at the closing place when it was not set up.
        std::optional<double> angle;
        double correction = 0;  // its share of the angular misclosure
        // The leg ahead: its bearing once the angles are corrected, its horizontal length, its rise
        // in E and N on that bearing, and the compass rule's share of the linear misclosure.
        std::optional<double> bearing, distance, de, dn, correctionE, correctionN;
        double e = 0, n = 0;  // as the compass rule adjusts it
    };
    std::vector<SheetRow> sheet;
    std::string backsight;  // the known place the first angle is turned from, and its bearing
    std::optional<double> backsightBearing;
    std::string foresight;  // the known place the closing angle is turned to, and its known bearing
    std::optional<double> foresightBearing;
};

struct FileOutcome {
    std::vector<Traverse> traverses;
    std::vector<Check> checks;
    std::vector<Note> notes;
    std::vector<Orientation> orientations = {};
    std::vector<Faces> faces = {};
    std::vector<Breach> breaches = {};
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
    void Observation(std::string_view target, const Values& values, std::string_view code = {},
                     std::optional<std::int64_t> line = std::nullopt);
    // Computes the set-up in hand, and those waiting that it lets be computed; Station and EndFile
    // do so too. Find gives what it placed.
    void EndSetUp();
    // Closes the file's traverses (and adjusts them when asked). Find and ForEachComputed then give
    // the final positions until the next BeginFile.
    FileOutcome EndFile();

    std::optional<Located> Find(std::string_view name) const;
    // A hint that `name` is looked up soon: where it is kept is fetched into the cache meanwhile.
    void Prefetch(std::string_view name) const { m_names.Prefetch(name); }
    // Every position that came from observations, in the order it was computed, as
    // visit(const std::string& name, const Located&).
    template <class Visit>
    void ForEachComputed(Visit visit) const {
        std::string name;  // one buffer for every name
        m_computed.ForEach([&](std::uint32_t id) {
            const Entry& entry = m_entries[id];
            if (entry.source == Source::File) return;
            name.assign(m_names[id]);
            const Located located = LocatedOf(entry);
            visit(std::as_const(name), located);
        });
    }

    const Reading& ReadingInForce() const { return m_reading; }
    // The grid scale of the file's horizontal distances, once its location is known.
    void SetScale(double scale, std::optional<GridReduction> grid = std::nullopt) {
        m_reading.scale = scale;
        m_reading.grid = std::move(grid);
    }

    // What a closed traverse may miss by; one outside it is not adjusted.
    void SetTolerances(const Tolerances& tolerances) { m_tolerances = tolerances; }

  private:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // A height as the engine keeps it: a value, or a bit pattern that no arithmetic gives (a
    // signalling NaN) for none, so that a place takes three numbers and not five words.
    class KeptHeight {
      public:
        KeptHeight() = default;
        KeptHeight(std::nullopt_t) {}
        KeptHeight(std::optional<double> h) : m_value(h ? *h : None()) {}
        explicit operator bool() const { return !IsNone(); }
        double& operator*() { return m_value; }
        const double& operator*() const { return m_value; }
        operator std::optional<double>() const { return IsNone() ? std::nullopt : std::optional(m_value); }

      private:
        static constexpr std::uint64_t kNoneBits = 0x7FF0'DEAD'BEEF'0001;
        static double None() { return std::bit_cast<double>(kNoneBits); }
        bool IsNone() const { return std::bit_cast<std::uint64_t>(m_value) == kNoneBits; }
        double m_value = None();
    };

    // Kept small (32 bytes): a file may have a million names. A place radiated from a set-up
    // (Source::Computed) keeps the direction and horizontal distance of the sight that placed it in
    // place of its E and N, which that set-up's station and orientation, never changed once it is
    // computed, give again as the same doubles (PlaceOf); every other place keeps its E and N. The
    // numbers of the code and the set-up share one word with the flags; a file of more codes or
    // set-ups than their bits count is refused rather than mixed up. MinGW lays bit-fields out as
    // Microsoft's compiler does unless told otherwise, which starts a new word at each change of type.
    struct TS_SHARED_BITS Entry {
        static constexpr std::uint32_t kMostNumbered = (std::uint32_t{1} << 25) - 1;  // also: none

        double first = 0, second = 0;  // E and N, or the direction and horizontal distance
        KeptHeight h;
        std::uint64_t codeNumber : 25 =
            kMostNumbered;  // computed: the code of the observation that placed it
        std::uint64_t setUpNumber : 25 = kMostNumbered;  // the set-up that computed it
        Source source : 3 = Source::File;
        // Direction-only sights of it from placed set-ups; past kMostRays + 1 their count no
        // longer matters.
        std::uint64_t rays : 5 = 0;
        bool station : 1 = false;  // a station of the file bears the name
        bool placed : 1 = false;
        bool onTraverse : 1 = false;  // adjusted as a station of a traverse
        bool intersected : 1 = false;
        bool sighted : 1 = false;  // a target of some sight
        bool awaited : 1 = false;  // a waiting set-up stands on it or sights it

        std::uint32_t Code() const { return Unnumbered(codeNumber); }
        std::uint32_t SetUp() const { return Unnumbered(setUpNumber); }
        void SetCode(std::uint32_t code) { codeNumber = Numbered(code, "codes"); }
        void SetSetUp(std::uint32_t setUp) { setUpNumber = Numbered(setUp, "set-ups"); }

      private:
        static std::uint32_t Unnumbered(std::uint64_t field) {
            return field == kMostNumbered ? kNone : static_cast<std::uint32_t>(field);
        }
        static std::uint32_t Numbered(std::uint32_t number, const char* what);
    };
    static_assert(sizeof(Entry) == 32);

    // Where an entry's place is: kept, or radiated again from its set-up.
    Place PlaceOf(const Entry& entry) const;
    // Keeps `place` as the entry's own E, N and height; its source must then be other than Computed.
    static void KeepPlace(Entry& entry, const Place& place) {
        entry.first = place.e;
        entry.second = place.n;
        entry.h = place.h;
    }
    // The sight that placed a computed entry; 0 for any other, which no sight placed.
    static double DirectionOf(const Entry& entry) {
        return entry.source == Source::Computed ? entry.first : 0;
    }
    static double HorizontalOf(const Entry& entry) {
        return entry.source == Source::Computed ? entry.second : 0;
    }

    // The position of an entry as every caller sees it.
    Located LocatedOf(const Entry& entry) const {
        return {PlaceOf(entry), entry.source, entry.station,
                entry.Code() == kNone ? std::string_view() : m_codes[entry.Code()]};
    }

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
        std::optional<Sight> backsight;     // the first sight the orientation used
        struct Used {
            std::uint32_t target;
            double direction, weight;
        };
        std::vector<Used> oriented;                  // every sight the orientation used, to orient it again
        std::uint32_t from = kNone;                  // the set-up that placed the station
        double legDirection = 0, legHorizontal = 0;  // how that set-up saw it
        std::size_t uncomputed = 0, absurd = 0;
        // The height of each placed place it sighted minus the station's, as observed: the traverse
        // averages the one back to its station behind with the one measured forward from there.
        std::vector<std::pair<std::uint32_t, double>> risesTo;
        bool ended = false;
    };

    struct Pending {
        std::uint32_t target = kNone;  // a name
        std::uint32_t code = kNone;    // a code, or kNone for none
        Values values;
        std::optional<std::int64_t> line;
    };

    // The sights of one target from one set-up, reduced to one.
    struct Group {
        std::uint32_t target = kNone;
        std::uint32_t code = kNone;
        std::optional<std::int64_t> line;  // of its first sight
        Reduced reduced;                   // Done when a distance was had, else a direction alone
        std::optional<double> zenith;      // face left
        std::optional<double> collimation, indexError;  // from both faces
        std::size_t sights = 0;
    };

    // A target's group while a set-up is reduced (1 + its index, 0 for none yet).
    struct GroupSlot {
        std::uint32_t target = kNone;
        std::uint32_t group = 0;
    };

    // A set-up computed late: its sights wait for its station or orientation.
    struct Waiting {
        std::uint32_t setUp = 0;
        std::vector<Pending> sights;
    };

    // A direction-only sight from a placed, oriented set-up, for an intersection.
    struct Ray {
        std::uint32_t target = kNone;
        std::uint32_t setUp = 0;
        Place from;
        double azimuth = 0;  // degrees
        std::optional<double> zenith, instrumentHeight, targetHeight;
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
        std::string foresight;               // the known place it sighted ahead, for the angle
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
    // Computes set-up `index` from `sights`; false when it must wait for its station or orientation.
    bool Settle(std::uint32_t index, const std::vector<Pending>& sights);
    std::vector<Group> Grouped(std::uint32_t index, const std::vector<Pending>& sights);
    void Orient(std::uint32_t index, const std::vector<Group>& groups);
    void Radiate(std::uint32_t index, const Group& group);
    void Intersect(std::uint32_t target);
    void Retry();
    void NoteUncomputed();
    void StandOn(SetUp& setUp, const Entry& entry) const;
    // The orientation of `setUp` on the sights it used, from `at` and where their places are now.
    std::optional<double> Reoriented(const SetUp& setUp, const Place& at) const;
    void Breached(std::optional<std::int64_t> line, std::string text);
    // A set-up on a station without a position, placed from its held sights to known places.
    bool TryResect();
    void Close(FileOutcome& outcome);
    // `fore`, when given, gets the known place the closing set-up sighted ahead.
    std::optional<double> AngularMisclosure(std::uint32_t last, const Check& closing,
                                            std::string* fore = nullptr) const;
    void FillSheet(const ClosedChain& chain, const Legs& legs, Traverse& traverse) const;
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
    CNames m_codes;    // the codes of computed positions, kept once each
    CRuns m_computed;  // entries placed by observations, in that order
    std::vector<SetUp> m_setUps;
    std::vector<Pending> m_pending;  // the sights of the set-up in hand
    std::vector<Waiting> m_waiting;
    std::size_t m_waitingSights = 0;
    std::vector<Ray> m_rays;
    std::size_t m_placedCount = 0;  // placements of awaited places, to know when to try again
    std::size_t m_retriedAt = 0;    // m_placedCount when they were last tried
    std::vector<Check> m_checks;
    std::vector<Note> m_notes;
    std::vector<Orientation> m_orientations;
    std::vector<Faces> m_faces;
    std::vector<Breach> m_breaches;
    std::vector<ClosedChain> m_closed;
    std::vector<GroupSlot> m_groupTable;  // Grouped's, kept to be reused
    std::vector<Reduced> m_reduced;       // Grouped's, each sight reduced
    std::vector<std::uint8_t> m_faceOf;   // Grouped's, the face of each sight
};

}  // namespace tsimport::coordinates

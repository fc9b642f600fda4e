#pragma once
// The units a survey file can be read in, and where the unit in force for a file came from.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tsimport {

enum class Unit {
    DegreesMinutesSeconds,  // D.MMSS with optional further digits of seconds
    Degrees,
    Gons,
    Mils,  // 6400 to the circle
    Metres,
    InternationalFeet,  // 0.3048 m
    UsSurveyFeet,       // 1200/3937 m
    MillimetresOfMercury,
    Kilopascals,
    InchesOfMercury,
    Millibars,  // read by the plug-in's own converters: no host code asks for them
    PoundsPerSquareInch,
    Celsius,
    Fahrenheit,
};

enum class UnitKind { Angle, Distance, Pressure, Temperature };

// Each unit: its kind, its short English name as the outputs show it, and the code by which the
// plug-in asks the host's converter factory for a converter of it (kNoCode: the host has none).
inline constexpr std::int32_t kNoCode = -1;
struct UnitInfo {
    Unit unit;
    UnitKind kind;
    std::string_view name;
    std::int32_t converterCode;
};
inline constexpr UnitInfo kUnits[] = {
    {Unit::DegreesMinutesSeconds, UnitKind::Angle, "DMS", 1},
    {Unit::Degrees, UnitKind::Angle, "degree", 3},
    {Unit::Gons, UnitKind::Angle, "gon", 4},
    {Unit::Mils, UnitKind::Angle, "mil", 5},
    {Unit::Metres, UnitKind::Distance, "metre", 0},
    {Unit::InternationalFeet, UnitKind::Distance, "international_foot", 1},
    {Unit::UsSurveyFeet, UnitKind::Distance, "us_survey_foot", 2},
    {Unit::MillimetresOfMercury, UnitKind::Pressure, "mmHg", 0},
    {Unit::Kilopascals, UnitKind::Pressure, "kPa", 1},
    {Unit::InchesOfMercury, UnitKind::Pressure, "inHg", 2},
    {Unit::Millibars, UnitKind::Pressure, "mbar", kNoCode},
    {Unit::PoundsPerSquareInch, UnitKind::Pressure, "psi", kNoCode},
    {Unit::Celsius, UnitKind::Temperature, "degC", 0},
    {Unit::Fahrenheit, UnitKind::Temperature, "degF", 1},
};

constexpr std::string_view NameOf(Unit unit) {
    for (const UnitInfo& info : kUnits) {
        if (info.unit == unit) return info.name;
    }
    return "?";
}

// The unit behind a converter code of `kind`; none for a code the host does not know.
constexpr std::optional<Unit> UnitOfCode(UnitKind kind, std::int32_t code) {
    for (const UnitInfo& info : kUnits) {
        if (info.kind == kind && info.converterCode == code && code != kNoCode) return info.unit;
    }
    return std::nullopt;
}

// A choice of one of the plug-in's settings, numbered from 1 (0 takes the unit from the file's
// header): the unit it reads in, where the host has that unit.
struct UnitChoice {
    std::optional<Unit> unit;
    std::string_view otherName;  // the short name of a unit the host has none of
    std::string_view words;      // how messages call it
    std::string_view meaning;    // what the host reads under it, shown beside the page's caption
};

constexpr std::string_view NameOf(const UnitChoice& choice) {
    return choice.unit ? NameOf(*choice.unit) : choice.otherName;
}

inline constexpr UnitChoice kAngleChoices[] = {
    {Unit::DegreesMinutesSeconds, {}, "degrees-minutes-seconds (D.MMSS)", "degrees-minutes-seconds (D.MMSS)"},
    {Unit::Gons, {}, "gons", "gons"},
    {Unit::Mils, {}, "mils", "mils (6400 to the circle)"},
    {Unit::Degrees, {}, "decimal degrees", "decimal degrees"},
};
inline constexpr UnitChoice kDistanceChoices[] = {
    {Unit::Metres, {}, "metres", "metres"},
    {Unit::InternationalFeet, {}, "international feet", "international feet (0.3048 m)"},
    {Unit::UsSurveyFeet, {}, "US survey feet", "US survey feet (1200/3937 m)"},
};
inline constexpr UnitChoice kPressureChoices[] = {
    {Unit::Kilopascals, {}, "kilopascals", "kilopascals"},
    {Unit::MillimetresOfMercury, {}, "millimetres of mercury", "millimetres of mercury"},
    {Unit::InchesOfMercury, {}, "inches of mercury", "inches of mercury"},
    {std::nullopt, "mbar", "millibars", "millibars, but read by the kilopascal converter"},
    {std::nullopt, "psi", "psi", "pounds per square inch"},
};
inline constexpr UnitChoice kTemperatureChoices[] = {
    {Unit::Celsius, {}, "degrees Celsius", "degrees Celsius"},
    {Unit::Fahrenheit, {}, "degrees Fahrenheit", "degrees Fahrenheit"},
};
inline constexpr UnitChoice kOrderChoices[] = {
    {std::nullopt, {}, "north-east-height order", "north, east, height"},
    {std::nullopt, {}, "east-north-height order", "east, north, height"},
};

// The plug-in's settings, in the order of its settings page and of the digits of a file's units
// header: the key it saves under, its property on the page, what a file gives in it, and the
// kind of unit it sets (none for the order of coordinates).
struct UnitSetting {
    std::string_view key;
    std::int32_t propertyId;
    std::string_view values;
    std::optional<UnitKind> kind;
    std::span<const UnitChoice> choices;
};
inline constexpr UnitSetting kUnitSettings[] = {
    {"AngleUnit", 0, "angles", UnitKind::Angle, kAngleChoices},
    {"DistUnit", 1, "distances", UnitKind::Distance, kDistanceChoices},
    {"PressureUnit", 2, "pressures", UnitKind::Pressure, kPressureChoices},
    {"TempUnit", 3, "temperatures", UnitKind::Temperature, kTemperatureChoices},
    {"CoordOrder", 4, "coordinates", std::nullopt, kOrderChoices},
};

// Each kind, in the order the outputs list them, with its name there and the setting of its unit.
struct UnitKindInfo {
    UnitKind kind;
    std::string_view name;
    std::string_view setting;
};
inline constexpr UnitKindInfo kUnitKinds[] = {
    {UnitKind::Angle, "angle", kUnitSettings[0].key},
    {UnitKind::Distance, "distance", kUnitSettings[1].key},
    {UnitKind::Pressure, "pressure", kUnitSettings[2].key},
    {UnitKind::Temperature, "temperature", kUnitSettings[3].key},
};

// The plug-in asks for a file's converters as it learns their units: those asked before the
// file's first line come from the settings, the others from the file's units header.
enum class UnitSource { Settings, FileHeader };

struct UnitInForce {
    Unit unit;
    UnitSource source;
    // The unit the file's header declares for the kind, where it differs from the one read.
    std::optional<std::string_view> declared = std::nullopt;
};

// The units a file was read in; a kind the plug-in did not ask for has none.
struct FileUnits {
    std::optional<UnitInForce> angle, distance, pressure, temperature;

    const std::optional<UnitInForce>& Of(UnitKind kind) const {
        return const_cast<FileUnits&>(*this).Of(kind);
    }
    std::optional<UnitInForce>& Of(UnitKind kind) {
        switch (kind) {
            case UnitKind::Angle:
                return angle;
            case UnitKind::Distance:
                return distance;
            case UnitKind::Pressure:
                return pressure;
            case UnitKind::Temperature:
                break;
        }
        return temperature;
    }
};

}  // namespace tsimport

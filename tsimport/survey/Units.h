#pragma once
// The units a survey file can be read in, and where the unit in force for a file came from.
#include <optional>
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
    Celsius,
    Fahrenheit,
};

enum class UnitKind { Angle, Distance, Pressure, Temperature };

// Each kind, in the order the outputs list them, with its name there and the module's setting of
// its unit (whose choice 0 takes the unit from the file's header).
struct UnitKindInfo {
    UnitKind kind;
    std::string_view name;
    std::string_view setting;
};
inline constexpr UnitKindInfo kUnitKinds[] = {
    {UnitKind::Angle, "angle", "AngleUnit"},
    {UnitKind::Distance, "distance", "DistUnit"},
    {UnitKind::Pressure, "pressure", "PressureUnit"},
    {UnitKind::Temperature, "temperature", "TempUnit"},
};

// A short English name, as the outputs show it.
constexpr std::string_view NameOf(Unit unit) {
    switch (unit) {
        case Unit::DegreesMinutesSeconds:
            return "DMS";
        case Unit::Degrees:
            return "degree";
        case Unit::Gons:
            return "gon";
        case Unit::Mils:
            return "mil";
        case Unit::Metres:
            return "metre";
        case Unit::InternationalFeet:
            return "international_foot";
        case Unit::UsSurveyFeet:
            return "us_survey_foot";
        case Unit::MillimetresOfMercury:
            return "mmHg";
        case Unit::Kilopascals:
            return "kPa";
        case Unit::InchesOfMercury:
            return "inHg";
        case Unit::Celsius:
            return "degC";
        case Unit::Fahrenheit:
            return "degF";
    }
    return "?";
}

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

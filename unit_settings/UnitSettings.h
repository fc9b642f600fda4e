#pragma once
// The five unit settings: one table that persistence, the settings page and the parse context
// all read.
#include <array>
#include <cstdint>
#include <span>

#include "platform/WideChar.h"
#include "resources/StringIds.h"

struct UnitSettings {
    std::int32_t AngleUnit = 4;
    std::int32_t DistUnit = 0;
    std::int32_t PressureUnit = 0;
    std::int32_t TempUnit = 0;
    std::int32_t CoordOrder = 0;
};

enum class UnitKind { Angle, Distance, Pressure, Temperature, CoordinateOrder };

// What a unit choice puts into the parse context.
enum class Installs {
    FromFile,           // value 0: nothing; the file's units header decides
    HostConverter,      // the host factory's converter for `hostCode`
    MillibarConverter,  // the host's kilopascal converter (`hostCode`) scaled from millibars
    PsiConverter,       // the plug-in's own psi converter; no create call
    NezParser,          // north, east, height
    EnzParser,          // east, north, height
};

struct UnitChoice {
    std::int32_t value;
    StringId captionId;
    Installs installs;
    std::int32_t hostCode = -1;
};

struct SettingDescriptor {
    const platform::WChar* key;
    std::int32_t defaultValue;
    std::int32_t propertyId;
    StringId captionId;
    UnitKind kind;
    std::span<const UnitChoice> choices;  // in the order the settings page lists them
    std::int32_t UnitSettings::*field;
};

inline constexpr StringId kUnitsGroupCaptionId = StringId::UnitsGroup;

namespace unit_tables {
using enum StringId;
inline constexpr UnitChoice kAngle[] = {
    {.value = 0, .captionId = FromFile, .installs = Installs::FromFile},
    {.value = 1, .captionId = DegreesMinutesSeconds, .installs = Installs::HostConverter, .hostCode = 1},
    {.value = 2, .captionId = Gons, .installs = Installs::HostConverter, .hostCode = 4},
    {.value = 3, .captionId = Mils, .installs = Installs::HostConverter, .hostCode = 5},
    {.value = 4, .captionId = DecimalDegrees, .installs = Installs::HostConverter, .hostCode = 3},
};
inline constexpr UnitChoice kDistance[] = {
    {.value = 0, .captionId = FromFile, .installs = Installs::FromFile},
    {.value = 1, .captionId = Metres, .installs = Installs::HostConverter, .hostCode = 0},
    {.value = 2, .captionId = UsSurveyFeet, .installs = Installs::HostConverter, .hostCode = 1},
    {.value = 3, .captionId = InternationalFeet, .installs = Installs::HostConverter, .hostCode = 2},
};
inline constexpr UnitChoice kPressure[] = {
    {.value = 0, .captionId = FromFile, .installs = Installs::FromFile},
    {.value = 1, .captionId = Kilopascals, .installs = Installs::HostConverter, .hostCode = 1},
    {.value = 2, .captionId = MillimetresOfMercury, .installs = Installs::HostConverter, .hostCode = 0},
    {.value = 3, .captionId = InchesOfMercury, .installs = Installs::HostConverter, .hostCode = 2},
    {.value = 4, .captionId = Millibars, .installs = Installs::MillibarConverter, .hostCode = 1},
    {.value = 5, .captionId = Psi, .installs = Installs::PsiConverter},
};
inline constexpr UnitChoice kTemperature[] = {
    {.value = 0, .captionId = FromFile, .installs = Installs::FromFile},
    {.value = 1, .captionId = Celsius, .installs = Installs::HostConverter, .hostCode = 0},
    {.value = 2, .captionId = Fahrenheit, .installs = Installs::HostConverter, .hostCode = 1},
};
inline constexpr UnitChoice kCoordinateOrder[] = {
    {.value = 0, .captionId = FromFile, .installs = Installs::FromFile},
    {.value = 1, .captionId = NorthEastHeight, .installs = Installs::NezParser},
    {.value = 2, .captionId = EastNorthHeight, .installs = Installs::EnzParser},
};
}  // namespace unit_tables

// In the order of their property ids, which is also the order of persistence and of UnitKind.
inline constexpr std::array<SettingDescriptor, 5> kUnitSettings = {{
    {.key = TS_TEXT("AngleUnit"),
     .defaultValue = 4,
     .propertyId = 0,
     .captionId = StringId::Angles,
     .kind = UnitKind::Angle,
     .choices = unit_tables::kAngle,
     .field = &UnitSettings::AngleUnit},
    {.key = TS_TEXT("DistUnit"),
     .defaultValue = 0,
     .propertyId = 1,
     .captionId = StringId::Distances,
     .kind = UnitKind::Distance,
     .choices = unit_tables::kDistance,
     .field = &UnitSettings::DistUnit},
    {.key = TS_TEXT("PressureUnit"),
     .defaultValue = 0,
     .propertyId = 2,
     .captionId = StringId::Pressure,
     .kind = UnitKind::Pressure,
     .choices = unit_tables::kPressure,
     .field = &UnitSettings::PressureUnit},
    {.key = TS_TEXT("TempUnit"),
     .defaultValue = 0,
     .propertyId = 3,
     .captionId = StringId::Temperature,
     .kind = UnitKind::Temperature,
     .choices = unit_tables::kTemperature,
     .field = &UnitSettings::TempUnit},
    {.key = TS_TEXT("CoordOrder"),
     .defaultValue = 0,
     .propertyId = 4,
     .captionId = StringId::CoordinateOrder,
     .kind = UnitKind::CoordinateOrder,
     .choices = unit_tables::kCoordinateOrder,
     .field = &UnitSettings::CoordOrder},
}};

// DescriptorOf indexes the table by kind, and the page and persistence walk it by property id.
static_assert([] {
    for (std::size_t i = 0; i < kUnitSettings.size(); ++i) {
        if (static_cast<std::size_t>(kUnitSettings[i].kind) != i) return false;
        if (kUnitSettings[i].propertyId != static_cast<std::int32_t>(i)) return false;
    }
    return true;
}());

constexpr const SettingDescriptor& DescriptorOf(UnitKind kind) {
    return kUnitSettings[static_cast<std::size_t>(kind)];
}

// The non-zero choice `value` of `kind`; null when the value is no choice of that kind.
constexpr const UnitChoice* FindUnitChoice(UnitKind kind, std::int32_t value) {
    if (value == 0) return nullptr;
    for (const UnitChoice& choice : DescriptorOf(kind).choices) {
        if (choice.value == value) return &choice;
    }
    return nullptr;
}

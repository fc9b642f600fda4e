#pragma once
// The five unit settings: one table that persistence, the settings page and the parse context
// all read.
#include <array>
#include <cstdint>
#include <span>

#include "platform/WideChar.h"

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
    std::uint32_t captionId;
    Installs installs;
    std::int32_t hostCode = -1;
};

struct SettingDescriptor {
    const platform::WChar* key;
    std::int32_t defaultValue;
    std::int32_t propertyId;
    std::uint32_t captionId;
    UnitKind kind;
    std::span<const UnitChoice> choices;  // in the order the settings page lists them
    std::int32_t UnitSettings::*field;
};

inline constexpr std::uint32_t kUnitsGroupCaptionId = 101;

namespace unit_tables {
inline constexpr UnitChoice kAngle[] = {
    {0, 102, Installs::FromFile},         {1, 103, Installs::HostConverter, 1},
    {2, 104, Installs::HostConverter, 4}, {3, 105, Installs::HostConverter, 5},
    {4, 106, Installs::HostConverter, 3},
};
inline constexpr UnitChoice kDistance[] = {
    {0, 102, Installs::FromFile},
    {1, 108, Installs::HostConverter, 0},
    {2, 109, Installs::HostConverter, 1},
    {3, 110, Installs::HostConverter, 2},
};
inline constexpr UnitChoice kPressure[] = {
    {0, 102, Installs::FromFile},
    {1, 112, Installs::HostConverter, 1},
    {2, 113, Installs::HostConverter, 0},
    {3, 114, Installs::HostConverter, 2},
    {4, 115, Installs::MillibarConverter, 1},
    {5, 116, Installs::PsiConverter},
};
inline constexpr UnitChoice kTemperature[] = {
    {0, 102, Installs::FromFile},
    {1, 118, Installs::HostConverter, 0},
    {2, 119, Installs::HostConverter, 1},
};
inline constexpr UnitChoice kCoordinateOrder[] = {
    {0, 102, Installs::FromFile},
    {1, 121, Installs::NezParser},
    {2, 122, Installs::EnzParser},
};
}  // namespace unit_tables

// In the order of their property ids, which is also the order of persistence.
inline constexpr std::array<SettingDescriptor, 5> kUnitSettings = {{
    {TS_TEXT("AngleUnit"), 4, 0, 107, UnitKind::Angle, unit_tables::kAngle, &UnitSettings::AngleUnit},
    {TS_TEXT("DistUnit"), 0, 1, 111, UnitKind::Distance, unit_tables::kDistance, &UnitSettings::DistUnit},
    {TS_TEXT("PressureUnit"), 0, 2, 117, UnitKind::Pressure, unit_tables::kPressure,
     &UnitSettings::PressureUnit},
    {TS_TEXT("TempUnit"), 0, 3, 120, UnitKind::Temperature, unit_tables::kTemperature,
     &UnitSettings::TempUnit},
    {TS_TEXT("CoordOrder"), 0, 4, 123, UnitKind::CoordinateOrder, unit_tables::kCoordinateOrder,
     &UnitSettings::CoordOrder},
}};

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

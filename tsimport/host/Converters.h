#pragma once
// The host's unit converters. Every converted value is in the host's own units: decimal degrees,
// metres, millimetres of mercury and degrees Celsius.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "sdk/HostInterfaces.h"
#include "sdk/RefPtr.h"
#include "tsimport/survey/Units.h"

namespace tsimport {

// Reads an optional sign, digits with an optional '.', and an optional exponent, nothing else.
// False for any other text and for a value too large for a double.
bool ParseNumber(std::string_view text, double& value);

// Reads `text` as a value in `unit` and converts it into the host's unit of that kind. False when
// the text is no number of the unit or the result is not finite.
bool ConvertToHostUnit(Unit unit, std::string_view text, double& value);

// Told of each converter the plug-in is given, with its unit.
using ConverterGiven = std::function<void(UnitKind kind, Unit unit)>;

// A new converter factory carrying one reference for the caller; `given` may be empty.
Plugin::CRefPtr<Plugin::IUnitConverterFactory> NewUnitConverterFactory(ConverterGiven given = {});

}  // namespace tsimport

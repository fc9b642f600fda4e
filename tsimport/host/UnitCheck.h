#pragma once
// The unit settings in force, and what they say against the units a file's header declares.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/HostInterfaces.h"
#include "sdk/Interfaces.h"
#include "tsimport/survey/Survey.h"
#include "tsimport/survey/Units.h"

namespace tsimport {

using UnitSettingValues = std::array<std::int32_t, std::size(kUnitSettings)>;

// The unit settings in force in the plug-in, in the order of kUnitSettings; 0 takes the unit from
// the file.
UnitSettingValues UnitSettingsOf(Plugin::IGroundBasedMIP& plugin);

// A unit that the settings fix against the one the file declares: the warning, and the unit the
// file gives, for the survey to declare.
struct UnitDisagreement {
    FileWarning warning;
    std::optional<UnitKind> kind;  // none for the coordinate order, which is no unit
    std::string_view declared;     // the unit's name, as the survey declares it
};

// The header's unit digits (`digits`, on one-based line `headerLine`) against `settings`.
std::vector<UnitDisagreement> CheckUnits(std::uint64_t headerLine, std::string_view digits,
                                         const UnitSettingValues& settings);

// The pressure unit of a file when it is one the plug-in reads with converters of its own, which the
// host never sees asked for (psi) or sees as another (millibars, through the kilopascal converter):
// from the settings, else from the header's digits when the header got that far.
std::optional<UnitInForce> PluginPressureUnit(std::string_view digits, const UnitSettingValues& settings);

}  // namespace tsimport

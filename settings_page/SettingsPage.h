#pragma once
// The unit settings property page: one group of five combo properties on the host's list.
#include "sdk/HostInterfaces.h"
#include "unit_settings/UnitSettings.h"

// Adds the group and its five properties to `list`, showing `settings` as the current values.
void AttachUnitSettingsPage(Plugin::IPropertyList& list, const UnitSettings& settings);

// Overwrites all five settings, in property order, with the values chosen on `list`.
void ApplyUnitSettingsPage(Plugin::IPropertyList& list, UnitSettings& settings);

#pragma once
// Imports one file into the host's import target under the given unit settings.
#include "platform/WideChar.h"
#include "sdk/HostInterfaces.h"
#include "unit_settings/UnitSettings.h"

void ImportFile(const platform::WChar* name, Plugin::IGroundBasedImportTarget* target,
                const UnitSettings& settings);

#pragma once
// Imports one file into the host's import target under the given unit settings.
#include "host/HostInterfaces.h"
#include "platform/WideChar.h"
#include "plugin/UnitSettings.h"

void ImportFile(const platform::WChar* name, Plugin::IGroundBasedImportTarget* target,
                const UnitSettings& settings);

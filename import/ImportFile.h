#pragma once
// Imports one file into the host's import target under the given unit settings.
#include <cstdint>

#include "platform/WideChar.h"
#include "sdk/HostInterfaces.h"
#include "unit_settings/UnitSettings.h"

// The most lines a file may have: the target learns line indices as 32-bit integers, and -1 there
// means the whole file.
inline constexpr std::uint64_t kMaxImportLines = std::uint64_t{INT32_MAX} + 1;

// A file of more than `maxLines` lines, or one that cannot be read to its end, is refused as one
// that cannot be opened.
void ImportFile(const platform::WChar* name, Plugin::IGroundBasedImportTarget* target,
                const UnitSettings& settings, std::uint64_t maxLines = kMaxImportLines);

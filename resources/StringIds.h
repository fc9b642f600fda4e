#pragma once
// The ids of the string table by name, from the same StringTable.def as the texts.
#include <cstdint>

enum class StringId : std::uint32_t {
#define STRING_ENTRY(id, name, text) name = id,
#include "resources/StringTable.def"
#undef STRING_ENTRY
};

// The number under which the id is stored in the module's string table.
constexpr std::uint32_t IdNumber(StringId id) { return static_cast<std::uint32_t>(id); }

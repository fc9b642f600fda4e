#pragma once
// The table of output formats: what --format offers and --help lists.
#include <span>
#include <string_view>

#include "tsimport/formats/Format.h"

namespace tsimport {

// In the order --help lists them; the first is the default.
std::span<const FormatRow> Formats();
// Null when no format has that name.
const FormatRow* FindFormat(std::string_view name);

}  // namespace tsimport

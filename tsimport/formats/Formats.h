#pragma once
// The table of output formats: what --format offers and --help lists.
#include <span>
#include <string>
#include <string_view>

#include "tsimport/formats/Format.h"

namespace tsimport {

// In the order --help lists them; the first is the default.
std::span<const FormatRow> Formats();
// Null when no format has that name.
const FormatRow* FindFormat(std::string_view name);
// Whether the format declares the option (FormatOption::name).
bool Takes(const FormatRow& format, std::string_view option);
// The formats that declare the option: "csv, gpkg".
std::string TakenBy(std::string_view option);

}  // namespace tsimport

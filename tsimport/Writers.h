#pragma once
// The survey in the output formats of the command line. Every writer returns the whole text with
// "\n" line ends; numbers never depend on the locale.
#include <optional>
#include <string>
#include <string_view>

#include "tsimport/Survey.h"

namespace tsimport {

// A readable table per file.
std::string WriteTable(const Survey& survey);
// Every file with its points, stations, observations and errors.
std::string WriteJson(const Survey& survey);
// One row per point and station.
std::string WriteCsv(const Survey& survey);
// Points and stations with coordinates, as plain local coordinates (E as x, N as y, height as z);
// `crs` names their coordinate system in a crs member, when known.
std::string WriteGeoJson(const Survey& survey, const std::optional<std::string>& crs = std::nullopt);
// A plan view, north up: points, stations, their names, and a line from each station to each
// observed target that has coordinates.
std::string WriteSvg(const Survey& survey);

}  // namespace tsimport

#pragma once
// Seeded survey files for the benchmark: what a day of work with the instrument exports.
#include <cstdint>
#include <string>

namespace bench {

// The text of a survey of exactly `lines` lines (LF line ends): the header and meteo records,
// a few known points "A" and "B", then stations "C", each followed by its observations "D" and
// "E". The same seed always gives the same bytes.
std::string GenerateSurvey(std::uint64_t lines, std::uint64_t seed = 1);

}  // namespace bench

#pragma once
// Seeded survey files for the benchmark: what a day of work with the instrument exports.
#include <cstdint>
#include <string>

namespace bench {

// The text of a survey of exactly `lines` lines (LF line ends): the header and meteo records,
// a few known points "A" and "B", then stations "C", each followed by its observations "D" and
// "E". The same seed always gives the same bytes.
std::string GenerateSurvey(std::uint64_t lines, std::uint64_t seed = 1);

// `text` with CR LF line ends instead of LF.
std::string WithCrLf(const std::string& text);

// A units header, then one observation line of about `bytes` bytes that is almost all empty fields
// ("D,T1,,,,..."): the damaged line whose fields no record reads.
std::string GenerateEmptyFieldsLine(std::uint64_t bytes);

}  // namespace bench

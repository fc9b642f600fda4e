#pragma once
// Seeded survey files for the benchmark: what a day of work with the instrument exports.
#include <cstdint>
#include <string>

namespace bench {

// The text of a survey of exactly `lines` lines (LF line ends): the header and meteo records,
// a few known points "A" and "B", then stations "C", each followed by its observations "D" and
// "E". The same seed always gives the same bytes.
std::string GenerateSurvey(std::uint64_t lines, std::uint64_t seed = 1);

// A network for the least-squares adjustment: about `stations` set-ups on a square grid 100 m
// apart, walked row by row as one traverse from a known corner, each sighting its eight
// neighbours (direction, zenith, slope and horizontal distance, with small noise) and two detail
// points, so about ten observations a station; the four corners are known. Seeded as above.
std::string GenerateNetwork(std::uint64_t stations, std::uint64_t seed = 1);

// `text` with CR LF line ends instead of LF.
std::string WithCrLf(const std::string& text);

// A units header, then one observation line of about `bytes` bytes that is almost all empty fields
// ("D,T1,,,,..."): the damaged line whose fields no record reads.
std::string GenerateEmptyFieldsLine(std::uint64_t bytes);

}  // namespace bench

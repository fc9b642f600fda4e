#pragma once
// Number text that is the same on every platform: std::to_chars never depends on the locale or
// the C runtime, so the Linux and Windows builds write identical bytes.
#include <cstddef>
#include <string>

namespace tsimport {

// The shortest text that reads back as exactly `value`.
std::string FormatShortest(double value);
std::string FormatShortest(float value);
// FormatShortest's text, added to the end of `out`: for rows built in one buffer.
void AppendShortest(std::string& out, double value);
void AppendShortest(std::string& out, float value);
// FormatShortest's text written at `out`, which has room for kShortestRoom characters; returns its end.
constexpr std::size_t kShortestRoom = 32;
char* WriteShortest(char* out, double value);
char* WriteShortest(char* out, float value);
// Fixed-point text with `decimals` digits after the point, for reading by people.
std::string FormatFixed(double value, int decimals);

// The same text as FormatFixed, written at `out` (room for kFixedRoom characters); returns its end.
// Values of the sizes a survey has (below 2^52 once scaled) take a fast way with the same result.
constexpr std::size_t kFixedRoom = 400;
char* WriteFixed(char* out, double value, int decimals);
// The length of FormatFixed(value, decimals), mostly without writing it.
std::size_t FixedWidth(double value, int decimals);

}  // namespace tsimport

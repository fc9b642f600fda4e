#include "tsimport/survey/Numbers.h"

#include <charconv>

namespace tsimport {

namespace {
template <class... Args>
std::string ToChars(Args... args) {
    char buffer[400];  // room for any fixed-point double with a few decimals
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, args...);
    return std::string(buffer, result.ptr);
}
}  // namespace

std::string FormatShortest(double value) { return ToChars(value); }

std::string FormatShortest(float value) { return ToChars(value); }

void AppendShortest(std::string& out, double value) {
    char buffer[32];  // the longest shortest double, -2.2250738585072014e-308, is 24
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string FormatFixed(double value, int decimals) {
    return ToChars(value, std::chars_format::fixed, decimals);
}

}  // namespace tsimport

#include "tsimport/survey/Numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tsimport {

namespace {

template <class... Args>
std::string ToChars(Args... args) {
    char buffer[kFixedRoom];  // room for any fixed-point double with a few decimals
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, args...);
    return std::string(buffer, result.ptr);
}

constexpr int kMaxScaledDecimals = 9;
constexpr std::uint64_t kPowers[kMaxScaledDecimals + 1] = {1,      10,      100,      1000,      10000,
                                                           100000, 1000000, 10000000, 100000000, 1000000000};

// `value` rounded to `decimals` places as a whole number of those places. False where rounding the
// scaled double could differ from rounding the exact decimal value: the scaled double is within
// half an ulp of the exact product, so only values that close to a tie are left to std::to_chars
// (which also rounds a true tie to even).
bool Scale(double value, int decimals, std::uint64_t& scaled) {
    if (decimals < 0 || decimals > kMaxScaledDecimals || !std::isfinite(value)) return false;
    const double x = std::fabs(value) * static_cast<double>(kPowers[decimals]);
    if (!(x < 0x1p52)) return false;
    const double whole = std::floor(x);
    const double fraction = x - whole;  // exact below 2^52
    if (std::fabs(fraction - 0.5) <= x * 0x1p-52 + 0x1p-60) return false;
    scaled = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    return true;
}

std::size_t DigitCount(std::uint64_t number) {
    std::size_t count = 1;
    while (number >= 10) {
        number /= 10;
        ++count;
    }
    return count;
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
    char buffer[kFixedRoom];
    return std::string(buffer, WriteFixed(buffer, value, decimals));
}

char* WriteFixed(char* out, double value, int decimals) {
    std::uint64_t scaled = 0;
    if (!Scale(value, decimals, scaled)) {
        return std::to_chars(out, out + kFixedRoom, value, std::chars_format::fixed, decimals).ptr;
    }
    // Digits from the last, into a buffer as long as the longest such text.
    char text[24];
    char* const end = text + sizeof text;
    char* at = end;
    for (int i = 0; i < decimals; ++i) {
        *--at = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    }
    if (decimals > 0) *--at = '.';
    do {
        *--at = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    } while (scaled != 0);
    if (std::signbit(value)) *--at = '-';  // as std::to_chars: -0.0004 is "-0.000"
    std::memcpy(out, at, static_cast<std::size_t>(end - at));
    return out + (end - at);
}

std::size_t FixedWidth(double value, int decimals) {
    std::uint64_t scaled = 0;
    if (!Scale(value, decimals, scaled)) return FormatFixed(value, decimals).size();
    return (std::signbit(value) ? 1 : 0) + DigitCount(scaled / kPowers[decimals]) +
           (decimals > 0 ? static_cast<std::size_t>(decimals) + 1 : 0);
}

}  // namespace tsimport

#include "tsimport/survey/Numbers.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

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
    // Truncating a non-negative value is its floor, without a call into the maths library.
    const auto whole = static_cast<std::uint64_t>(x);
    const double fraction = x - static_cast<double>(whole);  // exact below 2^52
    if (std::fabs(fraction - 0.5) <= x * 0x1p-52 + 0x1p-60) return false;
    scaled = whole + (fraction > 0.5 ? 1 : 0);
    return true;
}

std::size_t DigitCount(std::uint64_t number) {
    // From the count of bits (1233 / 4096 is just over log10(2)), one less where that overshoots.
    static constexpr std::uint64_t kTens[] = {1,
                                              10,
                                              100,
                                              1000,
                                              10000,
                                              100000,
                                              1000000,
                                              10000000,
                                              100000000,
                                              1000000000,
                                              10000000000,
                                              100000000000,
                                              1000000000000,
                                              10000000000000,
                                              100000000000000,
                                              1000000000000000,
                                              10000000000000000,
                                              100000000000000000,
                                              1000000000000000000,
                                              10000000000000000000u};
    // Setting the lowest bit crosses no power of ten, and makes 0 count as a digit.
    const std::uint64_t odd = number | 1;
    const auto guess = static_cast<std::size_t>((std::bit_width(odd) * 1233) >> 12);
    return guess + (odd >= kTens[guess] ? 1 : 0);
}

// `digits` (not 0) * 10^-scale as std::to_chars writes a shortest value: fixed, or digits and an
// exponent where that is shorter, fixed on a tie.
char* WriteDigits(char* out, bool negative, std::uint64_t digits, int scale) {
    static constexpr char kPairs[] =
        "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
        "505152535455565758596061626364656667686970717273747576777879808182838485868788899091929394959697989"
        "9";
    // The trailing zeros off first, by halving steps: a value read from a file has many.
    while (digits % 100'000'000 == 0) {
        digits /= 100'000'000;
        scale -= 8;
    }
    for (const auto& [unit, places] : {std::pair<std::uint64_t, int>{10'000, 4}, {100, 2}, {10, 1}}) {
        if (digits % unit == 0) {
            digits /= unit;
            scale -= places;
        }
    }
    char text[24];
    char* const end = text + sizeof text;
    char* first = end;
    // Eight digits at a time in 32 bits, then two at a time: the arithmetic of 64 bits costs more.
    std::uint64_t wide = digits;
    for (; wide >= 100'000'000; wide /= 100'000'000) {
        auto eight = static_cast<std::uint32_t>(wide % 100'000'000);
        for (int pair = 0; pair < 4; ++pair, eight /= 100) {
            first -= 2;
            std::memcpy(first, kPairs + 2 * (eight % 100), 2);
        }
    }
    auto left = static_cast<std::uint32_t>(wide);
    for (; left >= 100; left /= 100) {
        first -= 2;
        std::memcpy(first, kPairs + 2 * (left % 100), 2);
    }
    if (left >= 10) {
        first -= 2;
        std::memcpy(first, kPairs + 2 * left, 2);
    } else {
        *--first = static_cast<char>('0' + left);
    }
    const int point = static_cast<int>(end - first) - 1 - scale;  // the exponent of the first digit
    char* const last = end;
    const int n = static_cast<int>(last - first);
    const int fixed = point >= n - 1 ? point + 1 : point >= 0 ? n + 1 : n + 1 - point;
    const int exponentDigits = std::abs(point) >= 100 ? 3 : 2;
    const int scientific = n + (n > 1 ? 1 : 0) + 2 + exponentDigits;
    char* at = out;
    if (negative) *at++ = '-';
    if (fixed <= scientific) {
        if (point < 0) {
            *at++ = '0';
            *at++ = '.';
            for (int i = -1; i > point; --i) *at++ = '0';
            at = std::copy(first, last, at);
        } else if (point >= n - 1) {
            at = std::copy(first, last, at);
            for (int i = n - 1; i < point; ++i) *at++ = '0';
        } else {
            at = std::copy(first, first + point + 1, at);
            *at++ = '.';
            at = std::copy(first + point + 1, last, at);
        }
        return at;
    }
    *at++ = *first;
    if (n > 1) {
        *at++ = '.';
        at = std::copy(first + 1, last, at);
    }
    *at++ = 'e';
    *at++ = point < 0 ? '-' : '+';
    const int shown = std::abs(point);
    if (exponentDigits == 3) *at++ = static_cast<char>('0' + shown / 100);
    *at++ = static_cast<char>('0' + shown / 10 % 10);
    *at++ = static_cast<char>('0' + shown % 10);
    return at;
}

// The shortest text of a value that some decimal of at most Digits significant digits reads as
// (most values of a survey: they were read from such text), written at `out`; null for any other
// value, which is left to std::to_chars. The text is std::to_chars's own: a decimal of at most
// Digits digits read back exactly, so that among them only one names the value (Digits is
// std::numeric_limits<T>::digits10), which makes it the shortest; it comes as fixed digits or,
// where shorter, as digits and an exponent, fixed on a tie.
template <class T, int Digits>
char* WriteShortDecimal(char* out, T value) {
    // Exact powers of ten, and the bounds of the values taken here, whose scaled products then stay
    // below 10^Digits with the power exact.
    constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int kLowest = Digits == 15 ? -7 : -3;  // the least decimal exponent taken
    constexpr std::uint64_t kLimit = Digits == 15 ? 1'000'000'000'000'000 : 1'000'000;
    const T magnitude = value < 0 ? -value : value;
    if (!(magnitude >= 1 / kTens[-kLowest] && magnitude < kTens[Digits])) return nullptr;
    // The value's decimal exponent from its binary one, or one off it near a power of ten: the
    // check below holds either way.
    int binary = 0;
    if constexpr (sizeof(T) == 8) {
        binary = static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7FF) - 1023;
    } else {
        binary = static_cast<int>((std::bit_cast<std::uint32_t>(magnitude) >> 23) & 0xFF) - 127;
    }
    constexpr double kBounds[] = {1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3, 1e4,
                                  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    int exponent = std::max(kLowest, (binary * 78913) >> 18);  // floor(binary * log10(2))
    if (exponent + 1 < Digits && magnitude >= kBounds[exponent + 8]) ++exponent;
    const int scale = Digits - 1 - exponent;  // 0 to Digits - 1 - kLowest, each power exact in T
    const T power = static_cast<T>(kTens[scale]);
    const T scaled = magnitude * power;
    const auto digits = static_cast<std::uint64_t>(scaled + T(0.5));
    // A value such a decimal names scales to within 0.2 of its digits (its reading and this product
    // are each off by less than 0.12 at most), so most values that need more digits are told
    // without the division below.
    const T off = scaled - static_cast<T>(digits);
    if (off > T(0.25) || off < T(-0.25)) return nullptr;
    // The decimal digits * 10^-scale reads as the value when the one rounding of an exact quotient
    // gives it back; else no decimal of Digits digits does.
    if (digits == 0 || digits >= kLimit || static_cast<T>(digits) / power != magnitude) return nullptr;
    return WriteDigits(out, value < 0, digits, scale);
}

template <class T, int Digits>
char* WriteShortest(char* out, char* end, T value) {
    if (char* const written = WriteShortDecimal<T, Digits>(out, value)) return written;
    return std::to_chars(out, end, value).ptr;
}

}  // namespace

std::string FormatShortest(double value) {
    char buffer[32];
    return std::string(buffer, WriteShortest<double, 15>(buffer, buffer + sizeof buffer, value));
}

std::string FormatShortest(float value) {
    char buffer[32];
    return std::string(buffer, WriteShortest<float, 6>(buffer, buffer + sizeof buffer, value));
}

void AppendShortest(std::string& out, double value) {
    char buffer[32];  // the longest shortest double, -2.2250738585072014e-308, is 24
    out.append(buffer, WriteShortest<double, 15>(buffer, buffer + sizeof buffer, value));
}

void AppendShortest(std::string& out, float value) {
    char buffer[32];
    out.append(buffer, WriteShortest<float, 6>(buffer, buffer + sizeof buffer, value));
}

char* WriteShortest(char* out, double value) {
    return WriteShortest<double, 15>(out, out + kShortestRoom, value);
}

char* WriteShortest(char* out, float value) {
    return WriteShortest<float, 6>(out, out + kShortestRoom, value);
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
    if (std::signbit(value)) *out++ = '-';  // as std::to_chars: -0.0004 is "-0.000"
    // Written from the last digit, two at a time, where each goes: the length is known first.
    static constexpr char kPairs[] =
        "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
        "505152535455565758596061626364656667686970717273747576777879808182838485868788899091929394959697989"
        "9";
    const auto put = [](char*& at, std::uint64_t& number) {
        at -= 2;
        std::memcpy(at, kPairs + 2 * (number % 100), 2);
        number /= 100;
    };
    const std::size_t whole = DigitCount(scaled / kPowers[decimals]);
    char* const end = out + whole + (decimals > 0 ? static_cast<std::size_t>(decimals) + 1 : 0);
    char* at = end;
    int left = decimals;
    for (; left >= 2; left -= 2) put(at, scaled);
    if (left == 1) {
        *--at = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    }
    if (decimals > 0) *--at = '.';
    while (scaled >= 100) put(at, scaled);
    if (scaled >= 10) {
        put(at, scaled);
    } else {
        *--at = static_cast<char>('0' + scaled);
    }
    return end;
}

std::size_t FixedWidth(double value, int decimals) {
    std::uint64_t scaled = 0;
    if (!Scale(value, decimals, scaled)) return FormatFixed(value, decimals).size();
    return (std::signbit(value) ? 1 : 0) + DigitCount(scaled / kPowers[decimals]) +
           (decimals > 0 ? static_cast<std::size_t>(decimals) + 1 : 0);
}

}  // namespace tsimport

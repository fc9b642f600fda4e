/*
 * Converts pressure text for two units. The psi converter parses the text itself and applies a
 * factor, while the millibar converter leaves parsing to the converter it wraps and scales the
 * result. ParseClassicNumber takes off the sign, tries the special words, checks the shape of the
 * number and then lets from_chars compute it. On failure both converters return false before they
 * write to *value.
 */
#include "import/PressureConverters.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is lowered, so `word` must be given in lower case.
bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (Lower(text[i]) != word[i]) return false;
    }
    return true;
}

// "inf", "infinity", "nan" or "nan(...)" in any case, after the sign.
bool ParseSpecial(std::string_view text, bool negative, double& value) {
    if (EqualsIgnoringCase(text, "inf") || EqualsIgnoringCase(text, "infinity")) {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    // "nan()" is the shortest bracketed form, hence the 5. In "nan(12)" the part searched is "12";
    // a further ')' inside, as in "nan(1)2)", is refused.
    const bool nan =
        EqualsIgnoringCase(text, "nan") ||
        (text.size() >= 5 && EqualsIgnoringCase(text.substr(0, 4), "nan(") && text.back() == ')' &&
         text.substr(4, text.size() - 5).find(')') == std::string_view::npos);
    if (!nan) return false;
    value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
    return true;
}

// Digits with an optional '.', then an optional exponent, and nothing else.
bool IsPlainDecimal(std::string_view text) {
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    // Digits on both sides of the point count together, so "5." and ".5" pass and "." does not.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i])) ++i, ++exponentDigits;
        // Refuses "1e" and "1e+", where from_chars would stop before the exponent.
        if (exponentDigits == 0) return false;
    }
    return i == text.size();
}

}  // namespace

// The same rules as boost::lexical_cast<double> in the classic locale, without depending on the
// process's C or C++ locale: from_chars never reads a locale.
bool ParseClassicNumber(platform::WStringView text, double& value) {
    if (text.empty()) return false;
    std::string buffer;
    buffer.reserve(text.size());
    for (platform::WChar unit : text) {
        // Must come before the narrowing below, which would otherwise turn U+0131 into 0x31, the
        // digit '1'.
        if (static_cast<char16_t>(unit) > 0x7F || unit == 0) return false;
        buffer.push_back(static_cast<char>(unit));
    }
    std::string_view body = buffer;
    bool negative = false;
    // One sign is taken off here, as from_chars accepts no '+'. A second one, as in "+-5", fails
    // in IsPlainDecimal.
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (ParseSpecial(body, negative, value)) return true;
    if (!IsPlainDecimal(body)) return false;
    double parsed = 0;
    const auto result =
        std::from_chars(body.data(), body.data() + body.size(), parsed, std::chars_format::general);
    // A number outside the range of double, such as 1e999, is refused here.
    if (result.ec != std::errc() || result.ptr != body.data() + body.size()) return false;
    value = negative ? -parsed : parsed;
    return true;
}

bool CPSIPressureConverter::Convert(const platform::WChar* text, double* value) {
    double parsed = 0;
    // Parses into a local, so *value changes only on success; "10" gives 517.15.
    if (!ParseClassicNumber(platform::WStringView(text), parsed)) return false;
    *value = parsed;
    *value *= kMmHgPerPsi;
    return true;
}

bool CMillibarPressureConverter::Convert(const platform::WChar* text, double* value) {
    double kilopascals = 0;
    // A millibar is a tenth of a kilopascal, so a wrapped result of 7600 becomes 760.
    if (!m_kilopascals->Convert(text, &kilopascals)) return false;
    *value = kilopascals * 0.1;
    return true;
}

#include "tsimport/host/Converters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "sdk/RefCounted.h"

namespace tsimport {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllZero(std::string_view digits) { return digits.find_first_not_of('0') == std::string_view::npos; }

// Exponents beyond this are saturated; the value is out of a double's range long before.
constexpr std::int64_t kExponentLimit = 100000;

// A number as text, its parts seen in the text itself: nothing is copied to tell them apart.
struct DecimalText {
    bool negative = false;
    std::string_view whole;     // the digits before the point
    std::string_view fraction;  // the digits after it
    std::int64_t exponent = 0;

    // Where the point stands once the exponent has moved it: the count of digits before it,
    // negative or beyond the digits when the exponent moves it there.
    std::int64_t PointPosition() const { return static_cast<std::int64_t>(whole.size()) + exponent; }
};

std::string_view Digits(std::string_view text, std::size_t& i) {
    const std::size_t first = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return text.substr(first, i - first);
}

std::optional<DecimalText> SplitDecimal(std::string_view text) {
    DecimalText result;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        result.negative = text[i] == '-';
        ++i;
    }
    result.whole = Digits(text, i);
    if (i < text.size() && text[i] == '.') {
        ++i;
        result.fraction = Digits(text, i);
    }
    if (result.whole.empty() && result.fraction.empty()) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        if (i == text.size() || !IsDigit(text[i])) return std::nullopt;
        std::int64_t exponent = 0;
        while (i < text.size() && IsDigit(text[i])) {
            exponent = std::min(exponent * 10 + (text[i++] - '0'), kExponentLimit);
        }
        result.exponent = negativeExponent ? -exponent : exponent;
    }
    if (i != text.size()) return std::nullopt;
    return result;
}

// Plain digits with an optional point, the syntax checked already. Out of range means too large
// when `atLeastOne`, otherwise too small to be told from zero.
double DigitsValue(std::string_view digits, bool atLeastOne) {
    double value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec == std::errc::result_out_of_range) return atLeastOne ? HUGE_VAL : 0.0;
    return value;
}

// Whether the number's first significant digit stands before the point, so that its magnitude is
// at least one. The number is not all zeros.
bool AtLeastOne(const DecimalText& number) {
    const std::size_t inWhole = number.whole.find_first_not_of('0');
    const auto firstSignificant = static_cast<std::int64_t>(
        inWhole != std::string_view::npos ? inWhole
                                          : number.whole.size() + number.fraction.find_first_not_of('0'));
    return number.PointPosition() - firstSignificant > 0;
}

// Powers of ten that a double holds exactly.
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal, as an instrument writes its readings: an optional sign, digits, and a point with
// more digits after it, ending at `end` or, when Terminated, at a 0. When its digits as a whole
// number are at most 2^53 and it has at most 22 places, the whole number and the power of ten are
// both exact doubles, so their quotient, rounded once, is the nearest double to the decimal: what
// std::from_chars reads. False for any other text, which is then read the long way, and is no
// judgement on it.
template <bool Terminated, class Char>
bool ReadPlainDecimal(const Char* text, const Char* end, double& value) {
    // A 0 is no digit, so a terminated text needs no check of its end until the last.
    const auto digit = [end](const Char* at, unsigned& d) {
        if (!Terminated && at == end) return false;
        d = static_cast<unsigned>(*at) - unsigned{'0'};
        return d <= 9;
    };
    const Char* at = text;
    bool negative = false;
    if ((Terminated || at != end) && (*at == Char('-') || *at == Char('+'))) negative = *at++ == Char('-');
    std::uint64_t whole = 0;
    unsigned d = 0;
    const Char* const first = at;
    for (; digit(at, d); ++at) whole = whole * 10 + d;
    const auto digits = at - first;
    if (digits == 0) return false;
    std::ptrdiff_t places = 0;
    if ((Terminated || at != end) && *at == Char('.')) {
        const Char* const point = ++at;
        for (; digit(at, d); ++at) whole = whole * 10 + d;
        places = at - point;
        if (places == 0) return false;
    }
    constexpr std::uint64_t kExactWhole = std::uint64_t{1} << 53;
    const bool ended = Terminated ? *at == 0 : at == end;
    // At most 19 digits, so at most 18 places, and no overflow of the whole number.
    if (!ended || digits + places > 19 || whole > kExactWhole) return false;
    const double magnitude = static_cast<double>(whole) / kExactTens[places];
    value = negative ? -magnitude : magnitude;
    return true;
}

// A decimal number read where it lies. Past the sign, std::from_chars reads the very grammar of
// SplitDecimal when the text begins with a digit or a point (it would take a sign of its own, "inf"
// and "nan" otherwise), so the text needs no pass of its own but when the value is out of range.
bool ParseDecimal(std::string_view text, double& value) {
    if (!text.empty() && ReadPlainDecimal<false>(text.data(), text.data() + text.size(), value)) return true;
    bool negative = false;
    std::string_view unsignedText = text;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        unsignedText.remove_prefix(1);
    }
    if (unsignedText.empty() || !(IsDigit(unsignedText[0]) || unsignedText[0] == '.')) return false;
    const char* const end = unsignedText.data() + unsignedText.size();
    double magnitude = 0;
    const auto result = std::from_chars(unsignedText.data(), end, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large is no value; too small to be told from zero reads as zero.
        const auto number = SplitDecimal(text);
        if (!number || AtLeastOne(*number)) return false;
        magnitude = 0;
    } else if (result.ec != std::errc() || result.ptr != end) {
        return false;
    }
    value = negative ? -magnitude : magnitude;
    return std::isfinite(value);
}

// Degrees of more than this many digits cannot be finite; seconds past this many places cannot count.
constexpr std::int64_t kPlaces = 400;

// The digits of a number whose exponent moves its point, laid out again with the point where the
// exponent puts it: `whole` and `fraction` then view `text`.
struct ShiftedDigits {
    std::string text;
    std::string_view whole;
    std::string_view fraction;
};

void ShiftPoint(const DecimalText& number, ShiftedDigits& shifted) {
    const std::int64_t point = std::max(number.PointPosition(), -kPlaces);
    const std::string digits = std::string(number.whole) + std::string(number.fraction);
    const auto digitCount = static_cast<std::int64_t>(digits.size());
    std::size_t wholeSize = 0;
    if (point <= 0) {
        shifted.text = std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= digitCount) {
        shifted.text = digits + std::string(static_cast<std::size_t>(point - digitCount), '0');
        wholeSize = shifted.text.size();
    } else {
        shifted.text = digits;
        wholeSize = static_cast<std::size_t>(point);
    }
    const std::string_view text = shifted.text;
    shifted.whole = text.substr(0, wholeSize);
    shifted.fraction = text.substr(wholeSize);
}

// The seconds, "SS.ffff": two digits of whole seconds, then the further digits of the fraction.
double SecondsValue(char tens, char units, std::string_view further) {
    std::array<char, 64> onStack{};
    std::string onHeap;
    char* text = onStack.data();
    const std::size_t size = 3 + further.size();
    if (size > onStack.size()) {
        onHeap.resize(size);
        text = onHeap.data();
    }
    text[0] = tens;
    text[1] = units;
    text[2] = '.';
    further.copy(text + 3, further.size());
    return DigitsValue(std::string_view(text, size), false);
}

// D.MMSS: the digits after the point are minutes (two), seconds (two) and further digits of
// seconds. Worked on the text, so that 10.3015 is exactly 10 degrees 30 minutes 15 seconds.
bool ParseDegreesMinutesSeconds(const DecimalText& number, double& value) {
    if (AllZero(number.whole) && AllZero(number.fraction)) {
        value = number.negative ? -0.0 : 0.0;
        return true;
    }
    if (number.PointPosition() > kPlaces) return false;
    std::string_view whole = number.whole;
    std::string_view fraction = number.fraction;
    ShiftedDigits shifted;
    if (number.exponent != 0) {
        ShiftPoint(number, shifted);
        whole = shifted.whole;
        fraction = shifted.fraction;
    }
    // Places the fraction does not give are zeros.
    const auto place = [fraction](std::size_t k) { return k < fraction.size() ? fraction[k] : '0'; };

    const double minutes = (place(0) - '0') * 10 + (place(1) - '0');
    const double wholeSeconds = (place(2) - '0') * 10 + (place(3) - '0');
    if (minutes >= 60 || wholeSeconds >= 60) return false;
    const double seconds = SecondsValue(place(2), place(3), fraction.size() > 4 ? fraction.substr(4) : "");
    const double degrees = AllZero(whole) ? 0.0 : DigitsValue(whole, true);
    const double magnitude = degrees + minutes / 60.0 + seconds / 3600.0;
    value = number.negative ? -magnitude : magnitude;
    return std::isfinite(value);
}

double ToHostUnit(Unit unit, double v) {
    switch (unit) {
        case Unit::DegreesMinutesSeconds:
        case Unit::Degrees:
        case Unit::Metres:
        case Unit::MillimetresOfMercury:
        case Unit::Celsius:
            return v;
        case Unit::Gons:
            return v * 0.9;
        case Unit::Mils:
            return v * 360.0 / 6400.0;
        case Unit::UsSurveyFeet:
            return v * 1200.0 / 3937.0;
        case Unit::InternationalFeet:
            return v * 0.3048;
        case Unit::Kilopascals:
            return v * 1000.0 / 133.322387415;  // pascals in one millimetre of mercury
        case Unit::InchesOfMercury:
            return v * 25.4;
        case Unit::Millibars:
            return v * 100.0 / 133.322387415;
        case Unit::PoundsPerSquareInch:
            return v * 51.715;  // the plug-in's own factor
        case Unit::Fahrenheit:
            return (v - 32.0) * 5.0 / 9.0;
    }
    return v;
}

template <class Interface>
class CConverter final : public Plugin::CRefCountedImpl<Interface, 0> {
  public:
    explicit CConverter(Unit unit) : m_unit(unit) {}

    bool Convert(const platform::WChar* text, double* value) override {
        if (text == nullptr || value == nullptr) return false;
        // Most readings are plain decimals, read where they lie without a copy.
        if (double read = 0;
            m_unit != Unit::DegreesMinutesSeconds && ReadPlainDecimal<true>(text, text, read)) {
            const double converted = ToHostUnit(m_unit, read);
            if (!std::isfinite(converted)) return false;
            *value = converted;
            return true;
        }
        // Numbers are ASCII; any other character makes the text no number. A number fits on the
        // stack; only a longer text is narrowed onto the heap.
        std::array<char, 64> onStack{};
        std::string onHeap;
        std::size_t size = 0;
        for (const platform::WChar* c = text; *c != 0; ++c, ++size) {
            if (*c > 0x7F) return false;
            const auto narrow = static_cast<char>(*c);
            if (size < onStack.size()) {
                onStack[size] = narrow;
            } else {
                if (size == onStack.size()) onHeap.assign(onStack.data(), size);
                onHeap += narrow;
            }
        }
        const std::string_view ascii =
            size <= onStack.size() ? std::string_view(onStack.data(), size) : onHeap;
        double result = 0;
        if (!ConvertToHostUnit(m_unit, ascii, result)) return false;
        *value = result;
        return true;
    }

  private:
    Unit m_unit;
};

template <class Interface>
Interface* NewConverter(std::optional<Unit> unit) {
    if (!unit) return nullptr;
    return Plugin::MakeRefCounted<CConverter<Interface>>(*unit).Detach();
}

class CUnitConverterFactory final : public Plugin::CRefCountedImpl<Plugin::IUnitConverterFactory, 0> {
  public:
    explicit CUnitConverterFactory(ConverterGiven given) : m_given(std::move(given)) {}

    Plugin::IAngleConverter* CreateAngleConverter(std::int32_t code) override {
        return Give<Plugin::IAngleConverter>(UnitKind::Angle, code);
    }
    Plugin::IDistanceConverter* CreateDistanceConverter(std::int32_t code) override {
        return Give<Plugin::IDistanceConverter>(UnitKind::Distance, code);
    }
    Plugin::IPressureConverter* CreatePressureConverter(std::int32_t code) override {
        return Give<Plugin::IPressureConverter>(UnitKind::Pressure, code);
    }
    Plugin::ITemperatureConverter* CreateTemperatureConverter(std::int32_t code) override {
        return Give<Plugin::ITemperatureConverter>(UnitKind::Temperature, code);
    }

  private:
    template <class Interface>
    Interface* Give(UnitKind kind, std::int32_t code) {
        const std::optional<Unit> unit = UnitOfCode(kind, code);
        Interface* converter = NewConverter<Interface>(unit);
        if (converter != nullptr && unit && m_given) m_given(kind, *unit);
        return converter;
    }

    ConverterGiven m_given;
};

}  // namespace

bool ParseNumber(std::string_view text, double& value) { return ParseDecimal(text, value); }

bool ConvertToHostUnit(Unit unit, std::string_view text, double& value) {
    double read = 0;
    if (unit == Unit::DegreesMinutesSeconds) {
        const auto number = SplitDecimal(text);
        if (!number || !ParseDegreesMinutesSeconds(*number, read)) return false;
    } else if (!ParseDecimal(text, read)) {
        return false;
    }
    const double converted = ToHostUnit(unit, read);
    if (!std::isfinite(converted)) return false;
    value = converted;
    return true;
}

Plugin::CRefPtr<Plugin::IUnitConverterFactory> NewUnitConverterFactory(ConverterGiven given) {
    return Plugin::MakeRefCounted<CUnitConverterFactory>(std::move(given));
}

}  // namespace tsimport

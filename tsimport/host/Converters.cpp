#include "tsimport/host/Converters.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "sdk/RefCounted.h"

namespace tsimport {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number as text: its digits without the point, and where the point stands after the exponent
// has been applied (the count of digits before it; negative or beyond the digits when the
// exponent moves it there).
struct DecimalText {
    bool negative = false;
    std::string digits;
    std::int64_t pointPosition = 0;
    std::string_view unsignedText;  // the text without its sign, as std::from_chars wants it
};

// Exponents beyond this are saturated; the value is out of a double's range long before.
constexpr std::int64_t kExponentLimit = 100000;

std::optional<DecimalText> SplitDecimal(std::string_view text) {
    DecimalText result;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        result.negative = text[i] == '-';
        ++i;
    }
    result.unsignedText = text.substr(i);
    while (i < text.size() && IsDigit(text[i])) result.digits += text[i++];
    result.pointPosition = static_cast<std::int64_t>(result.digits.size());
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) result.digits += text[i++];
    }
    if (result.digits.empty()) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        if (i == text.size() || !IsDigit(text[i])) return std::nullopt;
        std::int64_t exponent = 0;
        while (i < text.size() && IsDigit(text[i])) {
            exponent = std::min(exponent * 10 + (text[i++] - '0'), kExponentLimit);
        }
        result.pointPosition += negativeExponent ? -exponent : exponent;
    }
    if (i != text.size()) return std::nullopt;
    return result;
}

bool AllZero(const std::string& digits) { return digits.find_first_not_of('0') == std::string::npos; }

// Plain digits with an optional point, the syntax checked already. Out of range means too large
// when `atLeastOne`, otherwise too small to be told from zero.
double DigitsValue(std::string_view digits, bool atLeastOne) {
    double value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec == std::errc::result_out_of_range) return atLeastOne ? HUGE_VAL : 0.0;
    return value;
}

bool ParseDecimal(const DecimalText& number, double& value) {
    const std::string_view text = number.unsignedText;
    double magnitude = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large is no value; too small to be told from zero reads as zero.
        const auto firstSignificant = static_cast<std::int64_t>(number.digits.find_first_not_of('0'));
        if (number.pointPosition - firstSignificant > 0) return false;
        magnitude = 0;
    } else if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return false;
    }
    value = number.negative ? -magnitude : magnitude;
    return std::isfinite(value);
}

// D.MMSS: the digits after the point are minutes (two), seconds (two) and further digits of
// seconds. Worked on the text, so that 10.3015 is exactly 10 degrees 30 minutes 15 seconds.
bool ParseDegreesMinutesSeconds(const DecimalText& number, double& value) {
    if (AllZero(number.digits)) {
        value = number.negative ? -0.0 : 0.0;
        return true;
    }
    // Degrees of more than 400 digits cannot be finite; seconds past 400 places cannot count.
    constexpr std::int64_t kPlaces = 400;
    if (number.pointPosition > kPlaces) return false;
    const std::int64_t point = std::max(number.pointPosition, -kPlaces);
    std::string whole;
    std::string fraction;
    const auto digitCount = static_cast<std::int64_t>(number.digits.size());
    if (point <= 0) {
        fraction = std::string(static_cast<std::size_t>(-point), '0') + number.digits;
    } else if (point >= digitCount) {
        whole = number.digits + std::string(static_cast<std::size_t>(point - digitCount), '0');
    } else {
        whole = number.digits.substr(0, static_cast<std::size_t>(point));
        fraction = number.digits.substr(static_cast<std::size_t>(point));
    }
    if (fraction.size() < 4) fraction.resize(4, '0');

    const double minutes = (fraction[0] - '0') * 10 + (fraction[1] - '0');
    const double wholeSeconds = (fraction[2] - '0') * 10 + (fraction[3] - '0');
    if (minutes >= 60 || wholeSeconds >= 60) return false;
    const double seconds = DigitsValue(fraction.substr(2, 2) + "." + fraction.substr(4), false);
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
        // Numbers are ASCII; any other character makes the text no number.
        std::string ascii;
        for (const platform::WChar* c = text; *c != 0; ++c) {
            if (*c > 0x7F) return false;
            ascii += static_cast<char>(*c);
        }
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

bool ParseNumber(std::string_view text, double& value) {
    const auto number = SplitDecimal(text);
    return number && ParseDecimal(*number, value);
}

bool ConvertToHostUnit(Unit unit, std::string_view text, double& value) {
    const auto number = SplitDecimal(text);
    if (!number) return false;
    double read = 0;
    const bool ok = unit == Unit::DegreesMinutesSeconds ? ParseDegreesMinutesSeconds(*number, read)
                                                        : ParseDecimal(*number, read);
    if (!ok) return false;
    const double converted = ToHostUnit(unit, read);
    if (!std::isfinite(converted)) return false;
    value = converted;
    return true;
}

Plugin::CRefPtr<Plugin::IUnitConverterFactory> NewUnitConverterFactory(ConverterGiven given) {
    return Plugin::MakeRefCounted<CUnitConverterFactory>(std::move(given));
}

}  // namespace tsimport

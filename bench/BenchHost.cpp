/*
 * Turns field text into numbers and hands out the converters that an import asks its target for.
 * The target's factory picks a converter by a numeric code; the converter runs ParseField on the
 * text and then scales the result. Objects go out with one reference that the receiver owns, and a
 * code without a converter gives null.
 */
#include "bench/BenchHost.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <numbers>

#include "sdk/RefCounted.h"
#include "sdk/RefPtr.h"

namespace bench {
namespace {

// Every converter scales the parsed number into the host's own unit.
template <class Interface>
class CScalingConverter : public Plugin::CRefCountedImpl<Interface, 0> {
  public:
    explicit CScalingConverter(double factor, double offset = 0) : m_factor(factor), m_offset(offset) {}
    // On false `*value` keeps what it held, since the parse goes into a local first.
    bool Convert(const platform::WChar* text, double* value) override {
        double number = 0;
        if (!ParseField(text, number)) return false;
        *value = number * m_factor + m_offset;
        return true;
    }

  private:
    double m_factor;
    double m_offset;
};

// A new converter carrying one reference for the caller.
template <class Interface>
Interface* NewConverter(double factor, double offset = 0) {
    return Plugin::MakeRefCounted<CScalingConverter<Interface>>(factor, offset).Detach();
}

class CFactory : public Plugin::CRefCountedImpl<Plugin::IUnitConverterFactory, 0> {
  public:
    Plugin::IAngleConverter* CreateAngleConverter(std::int32_t code) override {
        constexpr double kDegreesToRadians = std::numbers::pi / 180;
        switch (code) {
            case 3:  // decimal degrees
                return NewConverter<Plugin::IAngleConverter>(kDegreesToRadians);
            case 4:  // gons
                // 200 gons are half a circle, so they give pi radians.
                return NewConverter<Plugin::IAngleConverter>(std::numbers::pi / 200);
            default:
                return nullptr;
        }
    }
    Plugin::IDistanceConverter* CreateDistanceConverter(std::int32_t code) override {
        return code == 0 ? NewConverter<Plugin::IDistanceConverter>(1.0) : nullptr;
    }
    Plugin::IPressureConverter* CreatePressureConverter(std::int32_t code) override {
        return code == 1 ? NewConverter<Plugin::IPressureConverter>(7.500615613) : nullptr;  // kPa to mmHg
    }
    Plugin::ITemperatureConverter* CreateTemperatureConverter(std::int32_t code) override {
        return code == 0 ? NewConverter<Plugin::ITemperatureConverter>(1.0) : nullptr;
    }
};

}  // namespace

bool ParseField(const platform::WChar* text, double& value) {
    // Numbers are short ASCII text; anything longer or wider is no number of ours.
    char narrow[64] = {};
    std::size_t length = 0;
    for (; text[length] != 0; ++length) {
        // The length test precedes the write: 64 characters still fit, and a 65th ends the parse
        // before it is stored.
        if (length == sizeof narrow || text[length] > 0x7F) return false;
        narrow[length] = static_cast<char>(text[length]);
    }
    const auto result = std::from_chars(narrow, narrow + length, value);
    // from_chars stops at the first character it cannot use, so "12.5x" leaves 12.5 in `value` and
    // still returns false. It also accepts "inf" and "nan", which the last test turns away.
    return result.ec == std::errc() && result.ptr == narrow + length && length != 0 && std::isfinite(value);
}

Plugin::IUnitConverterFactory* CNullTarget::GetUnitConverterFactory() {
    return Plugin::MakeRefCounted<CFactory>().Detach();
}

}  // namespace bench

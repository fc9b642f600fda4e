#include "tsimport/coordinates/Instrument.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tsimport::coordinates {
namespace {

// A number of the whole text, finite and not negative.
std::optional<double> NumberOf(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

std::optional<std::string> Apply(Instrument& instrument, std::string_view text) {
    Instrument result = instrument;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            return "\"" + std::string(item) + "\" is not KEY=VALUE (angle, distance or centring)";
        }
        const std::string_view key = item.substr(0, equals);
        const std::string_view value = item.substr(equals + 1);
        const std::string bad = "\"" + std::string(item) + "\": ";
        if (key == "angle" || key == "centring") {
            const auto number = NumberOf(value);
            if (!number) return bad + "the value is not a number of zero or more";
            (key == "angle" ? result.angleSeconds : result.centringMm) = *number;
        } else if (key == "distance") {
            // MM+PPM, or MM alone.
            const std::size_t plus = value.find('+');
            const auto mm = NumberOf(value.substr(0, plus));
            const auto ppm =
                plus == std::string_view::npos ? std::optional<double>{0} : NumberOf(value.substr(plus + 1));
            if (!mm || !ppm) return bad + "the value is not MM+PPM (2+2: 2 mm + 2 ppm)";
            result.distanceMm = *mm;
            result.distancePpm = *ppm;
        } else {
            return bad + "the key is not angle, distance or centring";
        }
    }
    if (result.angleSeconds <= 0 || result.distanceMm + result.distancePpm <= 0) {
        return "an angle or a distance measured without error cannot weigh an observation";
    }
    instrument = result;
    return std::nullopt;
}

std::string Describe(const Instrument& instrument) {
    return "angle=" + Number(instrument.angleSeconds) + ",distance=" + Number(instrument.distanceMm) + "+" +
           Number(instrument.distancePpm) + ",centring=" + Number(instrument.centringMm);
}

}  // namespace tsimport::coordinates

#include "tsimport/coordinates/Instrument.h"

#include <vector>

#include "tsimport/coordinates/OptionWords.h"

namespace tsimport::coordinates {

std::optional<std::string> Apply(Instrument& instrument, std::string_view text) {
    Instrument result = instrument;
    const auto error = ForEachKeyValue(
        text, "angle, distance or centring",
        [&](std::string_view key, std::string_view value,
            const std::string& bad) -> std::optional<std::string> {
            if (key == "angle" || key == "centring") {
                const auto number = NumberOf(value);
                if (!number) return bad + "the value is not a number of zero or more";
                (key == "angle" ? result.angleSeconds : result.centringMm) = *number;
            } else if (key == "distance") {
                // MM+PPM, or MM alone.
                const std::size_t plus = value.find('+');
                const auto mm = NumberOf(value.substr(0, plus));
                const auto ppm = plus == std::string_view::npos ? std::optional<double>{0}
                                                                : NumberOf(value.substr(plus + 1));
                if (!mm || !ppm) return bad + "the value is not MM+PPM (2+2: 2 mm + 2 ppm)";
                result.distanceMm = *mm;
                result.distancePpm = *ppm;
            } else {
                return bad + "the key is not angle, distance or centring";
            }
            return std::nullopt;
        });
    if (error) return error;
    if (result.angleSeconds <= 0 || result.distanceMm + result.distancePpm <= 0) {
        return "an angle or a distance measured without error cannot weigh an observation";
    }
    instrument = result;
    return std::nullopt;
}

std::string Describe(const Instrument& instrument) {
    return "angle=" + NumberText(instrument.angleSeconds) + ",distance=" + NumberText(instrument.distanceMm) +
           "+" + NumberText(instrument.distancePpm) + ",centring=" + NumberText(instrument.centringMm);
}

}  // namespace tsimport::coordinates

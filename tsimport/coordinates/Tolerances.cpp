#include "tsimport/coordinates/Tolerances.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tsimport::coordinates {
namespace {

// A number of the whole text, finite and above zero: a tolerance of nothing refuses every survey.
std::optional<double> PositiveOf(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || value <= 0) {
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

double Tolerances::Angular(std::size_t angles) const {
    return angularSeconds * std::sqrt(static_cast<double>(angles)) / 3600.0;
}

std::optional<std::string> Apply(Tolerances& tolerances, std::string_view text) {
    Tolerances result = tolerances;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            return "\"" + std::string(item) + "\" is not KEY=VALUE (angular, linear or check)";
        }
        const std::string_view key = item.substr(0, equals);
        const auto number = PositiveOf(item.substr(equals + 1));
        const std::string bad = "\"" + std::string(item) + "\": ";
        if (key != "angular" && key != "linear" && key != "check") {
            return bad + "the key is not angular, linear or check";
        }
        if (!number) return bad + "the value is not a number above zero";
        if (key == "angular") {
            result.angularSeconds = *number;
        } else if (key == "linear") {
            result.linear = *number;
        } else {
            result.check = *number;
        }
    }
    tolerances = result;
    return std::nullopt;
}

std::string Describe(const Tolerances& tolerances) {
    std::string text =
        "angular=" + Number(tolerances.angularSeconds) + ",linear=" + Number(tolerances.linear);
    if (tolerances.check) text += ",check=" + Number(*tolerances.check);
    return text;
}

}  // namespace tsimport::coordinates

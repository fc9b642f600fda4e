#include "tsimport/coordinates/Tolerances.h"

#include <cmath>

#include "tsimport/coordinates/OptionWords.h"

namespace tsimport::coordinates {
namespace {

// A tolerance of nothing refuses every survey.
std::optional<double> PositiveOf(std::string_view text) {
    const auto value = NumberOf(text);
    return value && *value > 0 ? value : std::nullopt;
}

}  // namespace

double Tolerances::Angular(std::size_t angles) const {
    return angularSeconds * std::sqrt(static_cast<double>(angles)) / 3600.0;
}

std::optional<std::string> Apply(Tolerances& tolerances, std::string_view text) {
    Tolerances result = tolerances;
    const auto error = ForEachKeyValue(text, "angular, linear or check",
                                       [&](std::string_view key, std::string_view value,
                                           const std::string& bad) -> std::optional<std::string> {
                                           if (key != "angular" && key != "linear" && key != "check") {
                                               return bad + "the key is not angular, linear or check";
                                           }
                                           const auto number = PositiveOf(value);
                                           if (!number) return bad + "the value is not a number above zero";
                                           if (key == "angular") {
                                               result.angularSeconds = *number;
                                           } else if (key == "linear") {
                                               result.linear = *number;
                                           } else {
                                               result.check = *number;
                                           }
                                           return std::nullopt;
                                       });
    if (error) return error;
    tolerances = result;
    return std::nullopt;
}

std::string Describe(const Tolerances& tolerances) {
    std::string text =
        "angular=" + NumberText(tolerances.angularSeconds) + ",linear=" + NumberText(tolerances.linear);
    if (tolerances.check) text += ",check=" + NumberText(*tolerances.check);
    return text;
}

}  // namespace tsimport::coordinates

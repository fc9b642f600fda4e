#pragma once
// The words of KEY=VALUE options of the computation (--instrument, --tolerance): their numbers, read
// and written back alike.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tsimport::coordinates {

// A number of the whole text, finite and not negative.
inline std::optional<double> NumberOf(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

// The number as NumberOf reads it back, in the fewest digits that %g gives.
inline std::string NumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Calls visit(key, value, bad) for each KEY=VALUE of the comma-separated `text`, `bad` the item
// quoted for a message; stops at the first thing wrong, with the text or as visit returns it.
// `keys` names the keys there are.
template <class Visit>
std::optional<std::string> ForEachKeyValue(std::string_view text, std::string_view keys, Visit visit) {
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            return "\"" + std::string(item) + "\" is not KEY=VALUE (" + std::string(keys) + ")";
        }
        const std::string bad = "\"" + std::string(item) + "\": ";
        if (auto error = visit(item.substr(0, equals), item.substr(equals + 1), bad)) return error;
    }
    return std::nullopt;
}

}  // namespace tsimport::coordinates

#include "tsimport/coordinates/Reading.h"

#include <array>
#include <cmath>
#include <numbers>

namespace tsimport::coordinates {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// Beyond these a value is a mistake of the file, not a measurement.
constexpr double kLongestSight = 1e5;      // metres
constexpr double kHighestReflector = 1e3;  // metres, either way
constexpr double kLargestDirection = 1e6;  // degrees; beyond it a double loses the seconds

enum class Kind { Angle, Distance };

struct FieldRow {
    std::string_view name;
    Kind kind;
    Meaning Reading::*meaning;
    std::optional<double> Values::*value;
};

constexpr std::array<FieldRow, 4> kFields = {{
    {"first_angle", Kind::Angle, &Reading::firstAngle, &Values::firstAngle},
    {"second_angle", Kind::Angle, &Reading::secondAngle, &Values::secondAngle},
    {"first_distance", Kind::Distance, &Reading::firstDistance, &Values::firstDistance},
    {"second_distance", Kind::Distance, &Reading::secondDistance, &Values::secondDistance},
}};

struct MeaningRow {
    std::string_view name;
    Kind kind;
    Meaning meaning;
};

constexpr std::array<MeaningRow, 6> kMeanings = {{
    {"direction", Kind::Angle, Meaning::Direction},
    {"zenith", Kind::Angle, Meaning::Zenith},
    {"elevation", Kind::Angle, Meaning::Elevation},
    {"slope", Kind::Distance, Meaning::Slope},
    {"horizontal", Kind::Distance, Meaning::Horizontal},
    {"target_height", Kind::Distance, Meaning::TargetHeight},
}};

std::string_view NameOf(Meaning meaning) {
    for (const MeaningRow& row : kMeanings) {
        if (row.meaning == meaning) return row.name;
    }
    return "ignored";
}

std::string Choices(Kind kind) {
    std::string text;
    for (const MeaningRow& row : kMeanings) {
        if (row.kind == kind) text.append(row.name).append(", ");
    }
    return text + "ignored";
}

// The given values by meaning; where two fields share a meaning, the first that has a value counts.
struct Slots {
    std::optional<double> direction, zenith, elevation, slope, horizontal, targetHeight;

    std::optional<double>* Of(Meaning meaning) {
        // By Meaning; an ignored field has no slot.
        static constexpr std::optional<double> Slots::*kSlots[] = {&Slots::direction,  &Slots::zenith,
                                                                   &Slots::elevation,  &Slots::slope,
                                                                   &Slots::horizontal, &Slots::targetHeight};
        const auto at = static_cast<std::size_t>(meaning);
        return at < std::size(kSlots) ? &(this->*kSlots[at]) : nullptr;
    }

    bool InRange() const {
        const auto within = [](const std::optional<double>& value, double low, double high) {
            return !value || (*value >= low && *value <= high);
        };
        return within(direction, -kLargestDirection, kLargestDirection) && within(zenith, 0, 360) &&
               within(elevation, -90, 90) && within(slope, 0, kLongestSight) &&
               within(horizontal, 0, kLongestSight) &&
               within(targetHeight, -kHighestReflector, kHighestReflector);
    }
};

}  // namespace

std::optional<std::string> Apply(Reading& reading, std::string_view assignment) {
    const auto equals = assignment.find('=');
    const std::string_view field = assignment.substr(0, equals);
    const std::string_view meaning = equals == std::string_view::npos ? "" : assignment.substr(equals + 1);
    for (const FieldRow& row : kFields) {
        if (row.name != field) continue;
        if (meaning == "ignored") {
            reading.*row.meaning = Meaning::Ignored;
            return std::nullopt;
        }
        for (const MeaningRow& choice : kMeanings) {
            if (choice.name == meaning && choice.kind == row.kind) {
                reading.*row.meaning = choice.meaning;
                return std::nullopt;
            }
        }
        return "the meaning of " + std::string(field) + " is one of " + Choices(row.kind) + ", not \"" +
               std::string(meaning) + "\"";
    }
    return "FIELD=MEANING expected, FIELD one of first_angle, second_angle, first_distance, "
           "second_distance, not \"" +
           std::string(assignment) + "\"";
}

std::array<std::pair<std::string_view, std::string_view>, 4> Meanings(const Reading& reading) {
    std::array<std::pair<std::string_view, std::string_view>, 4> meanings;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        meanings[i] = {kFields[i].name, NameOf(reading.*kFields[i].meaning)};
    }
    return meanings;
}

std::string Describe(const Reading& reading) {
    std::string text;
    for (const auto& [field, meaning] : Meanings(reading)) {
        if (!text.empty()) text += ' ';
        text.append(field).append("=").append(meaning);
    }
    return text;
}

double GridReduction::HeightFactor() const {
    return Reading::kEarthRadius / (Reading::kEarthRadius + EllipsoidalHeight());
}

double CurvatureAndRefraction(double horizontal, double k) {
    return (1.0 - k) * horizontal * horizontal / (2.0 * Reading::kEarthRadius);
}

Reduced Reduce(const Values& values, const Reading& reading) {
    Slots slots;
    for (const FieldRow& row : kFields) {
        const std::optional<double>& value = values.*row.value;
        if (!value) continue;
        if (!std::isfinite(*value)) return {Reduction::Absurd, {}, std::nullopt, std::nullopt, false};
        std::optional<double>* slot = slots.Of(reading.*row.meaning);
        if (slot && !*slot) *slot = *value;
    }
    if (!slots.InRange()) return {Reduction::Absurd, {}, std::nullopt, std::nullopt, false};
    if (!slots.targetHeight) slots.targetHeight = reading.targetHeight;

    std::optional<double> zenith = slots.zenith;
    if (!zenith && slots.elevation) zenith = 90.0 - *slots.elevation;
    std::optional<double> direction = slots.direction;
    bool faceRight = false;
    if (zenith && *zenith > 180.0) {
        // Face right: the telescope is transited, so the circle reads half a turn from face left.
        zenith = 360.0 - *zenith;
        if (direction) *direction += 180.0;
        faceRight = true;
    }
    std::optional<double> horizontal = slots.horizontal;
    if (!horizontal && slots.slope && zenith) horizontal = *slots.slope * std::sin(*zenith * kDegree);
    if (!direction || !horizontal) {
        // The reflector's height stays: a direction and a zenith angle alone still give a height
        // once an intersection places the point.
        Reduced missing{Reduction::Missing, {}, direction, zenith, faceRight};
        missing.polar.targetHeight = slots.targetHeight;
        return missing;
    }

    Polar polar{*direction, *horizontal, std::nullopt, slots.targetHeight};
    if (slots.slope && zenith) {
        polar.rise = *slots.slope * std::cos(*zenith * kDegree);
    } else if (zenith && std::sin(*zenith * kDegree) > 1e-9) {
        polar.rise = *horizontal / std::tan(*zenith * kDegree);
    }
    if (polar.rise && reading.refraction)
        *polar.rise += CurvatureAndRefraction(*horizontal, *reading.refraction);
    polar.horizontal *= reading.scale;
    return {Reduction::Done, polar, direction, zenith, faceRight};
}

}  // namespace tsimport::coordinates

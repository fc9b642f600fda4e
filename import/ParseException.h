/*
 * Supplies the error type of the import code, a function to build it for each message, and a
 * helper that joins conversion with error reporting. Parsing code throws what a parse_errors
 * function returns, and whoever catches it gets the message id from Id(). ConvertOrThrow lets the
 * caller choose the error, so one helper serves different kinds of value.
 */
#pragma once
// Bad content in an imported file: carries only the string-table id of the message.
#include "platform/WideChar.h"
#include "resources/StringIds.h"

// Has no base class, so a handler for std::exception does not catch it; it must be caught by its
// own type.
class CParseException {
  public:
    explicit constexpr CParseException(StringId id) noexcept : m_id(id) {}
    constexpr StringId Id() const noexcept { return m_id; }

  private:
    StringId m_id;
};

// One function per kind of bad content; throw sites throw what these return.
namespace parse_errors {
constexpr CParseException UnknownAngleUnits() { return CParseException(StringId::UnknownAngleUnits); }
constexpr CParseException UnknownDistanceUnits() { return CParseException(StringId::UnknownDistanceUnits); }
constexpr CParseException UnknownPressureUnits() { return CParseException(StringId::UnknownPressureUnits); }
constexpr CParseException UnknownTemperatureUnits() {
    return CParseException(StringId::UnknownTemperatureUnits);
}
constexpr CParseException UnknownCoordinateOrder() {
    return CParseException(StringId::UnknownCoordinateOrder);
}
constexpr CParseException BadStationTemperatureRecord() {
    return CParseException(StringId::BadStationTemperatureRecord);
}
constexpr CParseException TemperatureUnitsNotSet() {
    return CParseException(StringId::TemperatureUnitsNotSet);
}
constexpr CParseException BadStationPressureRecord() {
    return CParseException(StringId::BadStationPressureRecord);
}
constexpr CParseException PressureUnitsNotSet() { return CParseException(StringId::PressureUnitsNotSet); }
// Thrown when nothing follows the key; a name field that is there but empty gives PointNameMissing
// instead.
constexpr CParseException BadPointRecord() { return CParseException(StringId::BadPointRecord); }
constexpr CParseException PointNameMissing() { return CParseException(StringId::PointNameMissing); }
constexpr CParseException BadStationRecord() { return CParseException(StringId::BadStationRecord); }
constexpr CParseException StationNameMissing() { return CParseException(StringId::StationNameMissing); }
// Thrown before any text is converted, when the converter slot is still empty. A converter that
// refuses its text leads to BadDistanceValue.
constexpr CParseException DistanceUnitsNotSet() { return CParseException(StringId::DistanceUnitsNotSet); }
constexpr CParseException CoordinateOrderNotSet() { return CParseException(StringId::CoordinateOrderNotSet); }
constexpr CParseException AngleUnitsNotSet() { return CParseException(StringId::AngleUnitsNotSet); }
// ParseObservation checks the units first, so a bare key with units unset reports the units and
// not this.
constexpr CParseException BadObservationRecord() { return CParseException(StringId::BadObservationRecord); }
constexpr CParseException TargetNameMissing() { return CParseException(StringId::TargetNameMissing); }
constexpr CParseException BadAngleValue() { return CParseException(StringId::BadAngleValue); }
constexpr CParseException BadDistanceValue() { return CParseException(StringId::BadDistanceValue); }
constexpr CParseException BadPressureValue() { return CParseException(StringId::BadPressureValue); }
constexpr CParseException BadTemperatureValue() { return CParseException(StringId::BadTemperatureValue); }
constexpr CParseException BadUnitsHeader() { return CParseException(StringId::BadUnitsHeader); }
}  // namespace parse_errors

// The value of `text` through `converter`; throws `error` when the converter refuses the text.
template <class Converter>
double ConvertOrThrow(Converter& converter, const platform::WChar* text, CParseException error) {
    double value = 0;
    // The caller builds `error` before the conversion, even when it succeeds, which costs little
    // as it holds just an id.
    if (!converter.Convert(text, &value)) throw error;
    return value;
}

#pragma once
// Bad content in an imported file: carries only the string-table id of the message.
#include <cstdint>

class CParseException {
  public:
    explicit constexpr CParseException(std::uint32_t id) noexcept : m_id(id) {}
    constexpr std::uint32_t Id() const noexcept { return m_id; }

  private:
    std::uint32_t m_id;
};

// One function per kind of bad content; throw sites throw what these return.
namespace parse_errors {
constexpr CParseException UnknownAngleUnits() { return CParseException(125); }
constexpr CParseException UnknownDistanceUnits() { return CParseException(126); }
constexpr CParseException UnknownPressureUnits() { return CParseException(127); }
constexpr CParseException UnknownTemperatureUnits() { return CParseException(128); }
constexpr CParseException UnknownCoordinateOrder() { return CParseException(129); }
constexpr CParseException BadStationTemperatureRecord() { return CParseException(130); }
constexpr CParseException TemperatureUnitsNotSet() { return CParseException(131); }
constexpr CParseException BadStationPressureRecord() { return CParseException(132); }
constexpr CParseException PressureUnitsNotSet() { return CParseException(133); }
constexpr CParseException BadPointRecord() { return CParseException(134); }
constexpr CParseException PointNameMissing() { return CParseException(135); }
constexpr CParseException BadStationRecord() { return CParseException(136); }
constexpr CParseException StationNameMissing() { return CParseException(137); }
constexpr CParseException DistanceUnitsNotSet() { return CParseException(138); }
constexpr CParseException CoordinateOrderNotSet() { return CParseException(139); }
constexpr CParseException AngleUnitsNotSet() { return CParseException(140); }
constexpr CParseException BadObservationRecord() { return CParseException(141); }
constexpr CParseException TargetNameMissing() { return CParseException(142); }
constexpr CParseException BadAngleValue() { return CParseException(143); }
constexpr CParseException BadDistanceValue() { return CParseException(144); }
constexpr CParseException BadPressureValue() { return CParseException(145); }
constexpr CParseException BadTemperatureValue() { return CParseException(146); }
constexpr CParseException BadUnitsHeader() { return CParseException(148); }
}  // namespace parse_errors

// Reported by the file import itself, not thrown.
inline constexpr std::uint32_t kCannotOpenFileId = 124;
inline constexpr std::uint32_t kUnknownFormatId = 147;

#pragma once
// The name of each value in every output format: snake_case, the same in CSV columns, JSON and
// GeoJSON members and GDAL attributes, so that a value is found by one name whatever the format.
namespace tsimport::field {

inline constexpr const char* kFile = "file";
inline constexpr const char* kKind = "kind";  // point or station, where both share one table
inline constexpr const char* kName = "name";
inline constexpr const char* kCode = "code";
inline constexpr const char* kN = "n";
inline constexpr const char* kE = "e";
inline constexpr const char* kZ = "z";
inline constexpr const char* kInstrumentHeight = "instrument_height";
inline constexpr const char* kPressure = "pressure";
inline constexpr const char* kTemperature = "temperature";
inline constexpr const char* kStation = "station";
inline constexpr const char* kTarget = "target";
inline constexpr const char* kFirstAngle = "first_angle";
inline constexpr const char* kSecondAngle = "second_angle";
inline constexpr const char* kFirstDistance = "first_distance";
inline constexpr const char* kSecondDistance = "second_distance";
inline constexpr const char* kLine = "line";
inline constexpr const char* kMessage = "message";

}  // namespace tsimport::field

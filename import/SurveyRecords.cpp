// Point records "A" and "B", station records "C", observation records "D" and "E".
#include <algorithm>

#include "import/ParseContext.h"
#include "import/ParseException.h"

// Both checks come before the parser call, which dereferences the converter and the target.
// `position` is moved for the caller, who goes on reading behind the coordinates.
void ParseContext::ParseCoordinates(Fields::iterator& position, Fields::iterator end) {
    if (!distanceConverter) throw parse_errors::DistanceUnitsNotSet();
    if (!coordinateParser) throw parse_errors::CoordinateOrderNotSet();
    // A short line is passed on as it is: with two fields left, the parser gets two.
    const auto count = std::min<std::ptrdiff_t>(end - position, 3);
    coordinateParser->Parse(*target, Fields(position, position + count), *distanceConverter);
    position += count;
}

void ParseContext::ParsePoint(Fields fields, bool withCode) {
    if (fields.empty()) throw parse_errors::BadPointRecord();
    if (fields[0].Empty()) throw parse_errors::PointNameMissing();
    // The point is added before its code and coordinates are looked at, so an error in those is
    // thrown after the host already has the point.
    target->AddPoint(fields[0].CStr());

    auto position = fields.begin() + 1;
    if (withCode) {
        if (position == fields.end()) return;
        // An empty code is not sent but still takes its place: in "B,P1,,1,2,3" the coordinates
        // start after the empty field.
        if (!position->Empty()) target->SetCode(position->CStr());
        ++position;
    }
    // A point without coordinates is accepted, and then needs neither distance units nor a
    // coordinate order.
    if (position != fields.end()) ParseCoordinates(position, fields.end());
}

void ParseContext::ParseStation(Fields fields) {
    if (fields.empty()) throw parse_errors::BadStationRecord();
    if (fields[0].Empty()) throw parse_errors::StationNameMissing();
    target->AddStation(fields[0].CStr());
    // Sent for each station when present, right after AddStation, as these setters name no
    // station.
    if (stationPressure) target->SetPressure(*stationPressure);
    if (stationTemperature) target->SetTemperature(*stationTemperature);

    auto position = fields.begin() + 1;
    if (position == fields.end()) return;
    if (!position->Empty()) target->SetCode(position->CStr());
    if (++position == fields.end()) return;
    // For "C,S1,,1,2,3,1.5" this takes 1, 2 and 3 and leaves `position` at 1.5.
    ParseCoordinates(position, fields.end());

    // The instrument height is the field after the coordinates, when the line goes that far.
    if (position == fields.end() || position->Empty()) return;
    if (!distanceConverter) throw parse_errors::DistanceUnitsNotSet();
    target->SetInstrumentHeight(
        ConvertOrThrow(*distanceConverter, position->CStr(), parse_errors::BadDistanceValue()));
}

void ParseContext::ParseObservation(Fields fields) {
    // Both units are required even when the line has no angle or distance.
    if (!distanceConverter) throw parse_errors::DistanceUnitsNotSet();
    if (!angleConverter) throw parse_errors::AngleUnitsNotSet();
    if (fields.empty()) throw parse_errors::BadObservationRecord();
    if (fields[0].Empty()) throw parse_errors::TargetNameMissing();
    target->AddObservation(fields[0].CStr());

    // Fields 3 to 7: code, two angles, two distances; each goes to the target before the next is read.
    const auto present = [&fields](std::size_t i) { return i < fields.size() && !fields[i].Empty(); };
    const auto angle = [&](std::size_t i) {
        return ConvertOrThrow(*angleConverter, fields[i].CStr(), parse_errors::BadAngleValue());
    };
    const auto distance = [&](std::size_t i) {
        return ConvertOrThrow(*distanceConverter, fields[i].CStr(), parse_errors::BadDistanceValue());
    };
    // Empty or absent fields are skipped one by one: "D,T1,,100" sends the name and the first
    // angle.
    if (present(1)) target->SetCode(fields[1].CStr());
    if (present(2)) target->SetFirstAngle(angle(2));
    if (present(3)) target->SetSecondAngle(angle(3));
    if (present(4)) target->SetFirstDistance(distance(4));
    if (present(5)) target->SetSecondDistance(distance(5));
}

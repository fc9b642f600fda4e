// Point records "A" and "B", station records "C", observation records "D" and "E".
#include "import/ParseContext.h"
#include "import/ParseException.h"

void ParseContext::ParseCoordinates(Fields::iterator& position, Fields::iterator end) {
    if (!distanceConverter) throw parse_errors::DistanceUnitsNotSet();
    if (!coordinateParser) throw parse_errors::CoordinateOrderNotSet();
    const auto count = std::min<std::ptrdiff_t>(end - position, 3);
    coordinateParser->Parse(*target, Fields(position, position + count), *distanceConverter);
    position += count;
}

void ParseContext::ParsePoint(Fields fields, bool withCode) {
    if (fields.empty()) throw parse_errors::BadPointRecord();
    if (fields[0].Empty()) throw parse_errors::PointNameMissing();
    target->AddPoint(fields[0].CStr());

    auto position = fields.begin() + 1;
    if (withCode) {
        if (position == fields.end()) return;
        if (!position->Empty()) target->SetCode(position->CStr());
        ++position;
    }
    if (position != fields.end()) ParseCoordinates(position, fields.end());
}

void ParseContext::ParseStation(Fields fields) {
    if (fields.empty()) throw parse_errors::BadStationRecord();
    if (fields[0].Empty()) throw parse_errors::StationNameMissing();
    target->AddStation(fields[0].CStr());
    if (stationPressure) target->SetPressure(*stationPressure);
    if (stationTemperature) target->SetTemperature(*stationTemperature);

    auto position = fields.begin() + 1;
    if (position == fields.end()) return;
    if (!position->Empty()) target->SetCode(position->CStr());
    if (++position == fields.end()) return;
    ParseCoordinates(position, fields.end());

    // The instrument height is the field after the coordinates, when the line goes that far.
    if (position == fields.end() || position->Empty()) return;
    if (!distanceConverter) throw parse_errors::DistanceUnitsNotSet();
    double height = 0;
    if (!distanceConverter->Convert(position->CStr(), &height)) throw parse_errors::BadDistanceValue();
    target->SetInstrumentHeight(height);
}

void ParseContext::ParseObservation(Fields fields) {
    if (!distanceConverter) throw parse_errors::DistanceUnitsNotSet();
    if (!angleConverter) throw parse_errors::AngleUnitsNotSet();
    if (fields.empty()) throw parse_errors::BadObservationRecord();
    if (fields[0].Empty()) throw parse_errors::TargetNameMissing();
    target->AddObservation(fields[0].CStr());

    using Target = Plugin::IGroundBasedImportTarget;
    struct Value {
        void (Target::*set)(double);
        bool isAngle;
    };
    static constexpr Value kValues[] = {
        {&Target::SetFirstAngle, true},
        {&Target::SetSecondAngle, true},
        {&Target::SetFirstDistance, false},
        {&Target::SetSecondDistance, false},
    };

    if (fields.size() < 2) return;
    if (!fields[1].Empty()) target->SetCode(fields[1].CStr());
    for (std::size_t i = 0; i < std::size(kValues) && i + 2 < fields.size(); ++i) {
        const CField& field = fields[i + 2];
        if (field.Empty()) continue;
        double value = 0;
        if (kValues[i].isAngle) {
            if (!angleConverter->Convert(field.CStr(), &value)) throw parse_errors::BadAngleValue();
        } else {
            if (!distanceConverter->Convert(field.CStr(), &value)) throw parse_errors::BadDistanceValue();
        }
        (target->*kValues[i].set)(value);
    }
}

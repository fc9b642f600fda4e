// "03NM" units header, "04NM" station temperature, "05NM" station pressure.
#include "import/ParseContext.h"
#include "import/ParseException.h"

namespace {

struct HeaderPosition {
    UnitKind kind;
    CParseException (*unknown)();
};

// The five characters of the units code, in order.
constexpr HeaderPosition kHeaderPositions[] = {
    {UnitKind::Angle, parse_errors::UnknownAngleUnits},
    {UnitKind::Distance, parse_errors::UnknownDistanceUnits},
    {UnitKind::Pressure, parse_errors::UnknownPressureUnits},
    {UnitKind::Temperature, parse_errors::UnknownTemperatureUnits},
    {UnitKind::CoordinateOrder, parse_errors::UnknownCoordinateOrder},
};

// Digits '1' to '9' are unit choices 1 to 9; anything else is no choice.
std::int32_t ChoiceOfDigit(platform::WChar c) {
    return (c >= u'1' && c <= u'9') ? static_cast<std::int32_t>(c - u'0') : 0;
}

}  // namespace

void ParseContext::ParseUnitsHeader(Fields fields) {
    if (fields.empty()) throw parse_errors::BadUnitsHeader();
    const platform::WStringView code = fields.front().View();
    if (code.size() != std::size(kHeaderPositions)) throw parse_errors::BadUnitsHeader();

    for (std::size_t i = 0; i < std::size(kHeaderPositions); ++i) {
        const HeaderPosition& position = kHeaderPositions[i];
        if (IsFilled(position.kind)) continue;           // the settings, or an earlier header, win
        const auto factory = FactoryFor(position.kind);  // fetched before the character is looked at
        const UnitChoice* choice = FindUnitChoice(position.kind, ChoiceOfDigit(code[i]));
        if (choice == nullptr) throw position.unknown();
        Install(*choice, position.kind, factory.Get());
    }
}

void ParseContext::ParseStationTemperature(Fields fields) {
    if (fields.empty()) throw parse_errors::BadStationTemperatureRecord();
    if (!temperatureConverter) throw parse_errors::TemperatureUnitsNotSet();
    stationTemperature =
        ConvertOrThrow(*temperatureConverter, fields.front().CStr(), parse_errors::BadTemperatureValue());
}

void ParseContext::ParseStationPressure(Fields fields) {
    if (fields.empty()) throw parse_errors::BadStationPressureRecord();
    if (!pressureConverter) throw parse_errors::PressureUnitsNotSet();
    stationPressure =
        ConvertOrThrow(*pressureConverter, fields.front().CStr(), parse_errors::BadPressureValue());
}

#include "import/CoordinateParsers.h"

#include "import/ParseException.h"

namespace {

using Setter = void (Plugin::IGroundBasedImportTarget::*)(double);

void ParseOne(Plugin::IGroundBasedImportTarget& target, const CField& field,
              Plugin::IDistanceConverter& converter, Setter set) {
    if (field.Empty()) return;
    double value = 0;
    if (!converter.Convert(field.CStr(), &value)) throw parse_errors::BadDistanceValue();
    (target.*set)(value);
}

}  // namespace

void CBaseCoordinateParser::ParseN(Plugin::IGroundBasedImportTarget& target, const CField& field,
                                   Plugin::IDistanceConverter& converter) {
    ParseOne(target, field, converter, &Plugin::IGroundBasedImportTarget::SetN);
}

void CBaseCoordinateParser::ParseE(Plugin::IGroundBasedImportTarget& target, const CField& field,
                                   Plugin::IDistanceConverter& converter) {
    ParseOne(target, field, converter, &Plugin::IGroundBasedImportTarget::SetE);
}

void CBaseCoordinateParser::ParseZ(Plugin::IGroundBasedImportTarget& target, const CField& field,
                                   Plugin::IDistanceConverter& converter) {
    ParseOne(target, field, converter, &Plugin::IGroundBasedImportTarget::SetZ);
}

void CNEZCoordinateParser::Parse(Plugin::IGroundBasedImportTarget& target, Fields fields,
                                 Plugin::IDistanceConverter& converter) const {
    if (fields.empty()) return;
    ParseN(target, fields[0], converter);
    if (fields.size() < 2) return;
    ParseE(target, fields[1], converter);
    if (fields.size() < 3) return;
    ParseZ(target, fields[2], converter);
}

void CENZCoordinateParser::Parse(Plugin::IGroundBasedImportTarget& target, Fields fields,
                                 Plugin::IDistanceConverter& converter) const {
    if (fields.empty()) return;
    ParseE(target, fields[0], converter);
    if (fields.size() < 2) return;
    ParseN(target, fields[1], converter);
    if (fields.size() < 3) return;
    ParseZ(target, fields[2], converter);
}

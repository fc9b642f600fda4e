/*
 * Converts each distance field and hands it to the target setter at the same index.
 */
#include "import/CoordinateParsers.h"

#include <algorithm>

#include "import/ParseException.h"

void CBaseCoordinateParser::Parse(Plugin::IGroundBasedImportTarget& target, Fields fields,
                                  Plugin::IDistanceConverter& converter) const {
    const std::size_t count = std::min(fields.size(), m_order.size());
    for (std::size_t i = 0; i < count; ++i) {
        // An empty field keeps its place: with north, east, height order, "5,,7" sets N and Z.
        if (fields[i].Empty()) continue;
        (target.*m_order[i])(ConvertOrThrow(converter, fields[i].CStr(), parse_errors::BadDistanceValue()));
    }
}

#include "tsimport/formats/GdalFormats.h"

#include <stdexcept>
#include <string>

namespace tsimport {

const FormatRow* FindGdalFormat(std::string_view name) {
    for (const FormatRow& row : kGdalFormats) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

FormatRow GdalFormatRow(std::string_view name, decltype(FormatRow::create) create) {
    const FormatRow* listed = FindGdalFormat(name);
    if (listed == nullptr) throw std::logic_error("no GDAL format " + std::string(name) + " is listed");
    FormatRow row = *listed;
    row.create = create;
    return row;
}

}  // namespace tsimport

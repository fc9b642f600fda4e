#include "tsimport/formats/Formats.h"

namespace tsimport {

// Each row comes from its format's own file.
FormatRow TableFormat();
FormatRow JsonFormat();
FormatRow CsvFormat();
FormatRow GeoJsonFormat();
FormatRow SvgFormat();
FormatRow TraceFormat();

std::span<const FormatRow> Formats() {
    static const FormatRow rows[] = {
        TableFormat(), JsonFormat(), CsvFormat(), GeoJsonFormat(), SvgFormat(), TraceFormat(),
    };
    return rows;
}

const FormatRow* FindFormat(std::string_view name) {
    for (const FormatRow& row : Formats()) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace tsimport

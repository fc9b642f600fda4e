#include "tsimport/formats/Formats.h"

namespace tsimport {

// Each row comes from its format's own file.
FormatRow TableFormat();
FormatRow JsonFormat();
FormatRow CsvFormat();
FormatRow GeoJsonFormat();
FormatRow SvgFormat();
FormatRow HtmlFormat();
FormatRow TraceFormat();
#if TS_WITH_GDAL
FormatRow GeoPackageFormat();
FormatRow ShapefileFormat();
FormatRow DxfFormat();
FormatRow KmlFormat();
FormatRow FlatGeobufFormat();
#endif

std::span<const FormatRow> Formats() {
    static const FormatRow rows[] = {
        TableFormat(),
        JsonFormat(),
        CsvFormat(),
        GeoJsonFormat(),
        SvgFormat(),
        HtmlFormat(),
        TraceFormat(),
#if TS_WITH_GDAL
        GeoPackageFormat(),
        ShapefileFormat(),
        DxfFormat(),
        KmlFormat(),
        FlatGeobufFormat(),
#endif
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

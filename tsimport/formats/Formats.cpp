#include "tsimport/formats/Formats.h"

#include <vector>

#include "tsimport/formats/GdalFormats.h"

namespace tsimport {

// Each row comes from its format's own file.
FormatRow TableFormat();
FormatRow JsonFormat();
FormatRow CsvFormat();
FormatRow GeoJsonFormat();
FormatRow SvgFormat();
FormatRow HtmlFormat();
FormatRow TraceFormat();

std::span<const FormatRow> Formats() {
    static const std::vector<FormatRow> rows = [] {
        std::vector<FormatRow> all{TableFormat(), JsonFormat(), CsvFormat(),  GeoJsonFormat(),
                                   SvgFormat(),   HtmlFormat(), TraceFormat()};
#if TS_WITH_GDAL
        // Listed here, written by the GDAL module, which is loaded when one is asked for.
        const std::span<const FormatRow> gdal = GdalFormatsOnDemand();
        all.insert(all.end(), gdal.begin(), gdal.end());
#endif
        return all;
    }();
    return rows;
}

const FormatRow* FindFormat(std::string_view name) {
    for (const FormatRow& row : Formats()) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace tsimport

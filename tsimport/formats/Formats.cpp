#include "tsimport/formats/Formats.h"

#include <algorithm>
#include <vector>

#include "tsimport/formats/GdalFormats.h"
#include "tsimport/survey/Layers.h"

namespace tsimport {

// Each row comes from its format's own file.
FormatRow TableFormat();
FormatRow JsonFormat();
FormatRow CsvFormat();
FormatRow GeoJsonFormat();
FormatRow SvgFormat();
FormatRow HtmlFormat();
FormatRow TraceFormat();

namespace {

// The names of the layers, in the order of their names.
std::vector<std::string> LayerNames() {
    std::vector<std::string> names;
    for (const LayerRow& row : Layers()) names.emplace_back(row.name);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The help names only the formats that this build has: the Windows build writes no GDAL format.
const FormatOption kLayerOption {
    "layer",
#if TS_WITH_GDAL
        "The one layer to write: points, stations, observations, errors, warnings, orientations, and "
        "with --adjust lsq residuals and ellipses (csv, gpkg), or with gpkg, kml and fgb traverses; each "
        "format's own layers by default; with shp and fgb, -o names its file",
#else
        "The one layer to write: points, stations, observations, errors, warnings, orientations, and "
        "with --adjust lsq residuals or ellipses",
#endif
        "the formats of several layers", LayerNames
};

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

bool Takes(const FormatRow& format, std::string_view option) {
    return std::any_of(format.options.begin(), format.options.end(),
                       [&](const FormatOption* taken) { return taken->name == option; });
}

std::string TakenBy(std::string_view option) {
    std::string names;
    for (const FormatRow& row : Formats()) {
        if (!Takes(row, option)) continue;
        if (!names.empty()) names += ", ";
        names += row.name;
    }
    return names;
}

}  // namespace tsimport

#include <fstream>
#include <memory>

#include "tsimport/formats/gdal/Gdal.h"
#include "tsimport/sys/System.h"

namespace tsimport {

namespace {

// GDAL writes a .dbf's end-of-file mark after every record and steps back over it for the next
// one, which costs a seek, a read and a write per feature; written once at the end instead, the
// files are the same bytes.
void MarkTheEndOfEachTable(const std::filesystem::path& folder, const gdal::LayeredFormat& format) {
    for (const gdal::Layer layer : format.layers) {
        const std::filesystem::path table = folder / (std::string(gdal::LayerOf(layer).name) + ".dbf");
        std::ofstream out(table, std::ios::binary | std::ios::app);
        out.put('\x1A');
        out.close();
        if (!out) throw CError(ExitStatus::Usage, "cannot write " + sys::PathToUtf8(table));
    }
}

}  // namespace

FormatRow ShapefileFormat() {
    return {"shp", "a folder of Shapefiles (-o FOLDER): points, stations and observations",
            Need::Points | Need::Stations | Need::Observations, SinkKind::Path,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                // Names and codes may be Cyrillic: the .cpg file tells readers they are UTF-8.
                static const gdal::LayeredFormat format{
                    .driver = "ESRI Shapefile",
                    .layers = {gdal::Layer::Points, gdal::Layer::Stations, gdal::Layer::Observations},
                    .layerOptions = {"ENCODING=UTF-8", "DBF_EOF_CHAR=NO"},
                    .afterClose = MarkTheEndOfEachTable};
                return std::make_unique<gdal::CLayersWriter>(format, setup.sink.path,
                                                             gdal::SpatialReferenceOf(setup.options));
            }};
}

}  // namespace tsimport

#include <memory>

#include "tsimport/formats/gdal/Gdal.h"

namespace tsimport {

FormatRow ShapefileFormat() {
    return {"shp", "a folder of Shapefiles (-o FOLDER): points, stations and observations",
            Need::Points | Need::Stations | Need::Observations, SinkKind::Path,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                // Names and codes may be Cyrillic: the .cpg file tells readers they are UTF-8.
                static const gdal::LayeredFormat format{
                    .driver = "ESRI Shapefile",
                    .layers = {gdal::Layer::Points, gdal::Layer::Stations, gdal::Layer::Observations},
                    .layerOptions = {"ENCODING=UTF-8"}};
                return std::make_unique<gdal::CLayersWriter>(format, setup.sink.path,
                                                             gdal::SpatialReferenceOf(setup.options));
            }};
}

}  // namespace tsimport

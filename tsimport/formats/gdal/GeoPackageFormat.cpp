#include <memory>

#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/Gdal.h"

namespace tsimport {

FormatRow GeoPackageFormat() {
    return GdalFormatRow("gpkg", [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
        static const gdal::LayeredFormat format{
            .driver = "GPKG",
            .layers = {gdal::Layer::Points, gdal::Layer::Stations, gdal::Layer::Observations,
                       gdal::Layer::Errors, gdal::Layer::Traverses},
            .featuresPerTransaction = 100000};
        return std::make_unique<gdal::CLayersWriter>(format, setup.sink.path,
                                                     gdal::SpatialReferenceOf(setup.options), setup.warn,
                                                     setup.options.layer);
    });
}

}  // namespace tsimport

#include <memory>

#include "tsimport/formats/gdal/Gdal.h"

namespace tsimport {

FormatRow GeoPackageFormat() {
    return {"gpkg",
            "GeoPackage (-o FILE): layers points, stations, observations (lines to the targets), errors "
            "and traverses (lines through their stations)",
            kWholeSurvey,
            SinkKind::Path,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                static const gdal::LayeredFormat format{
                    .driver = "GPKG",
                    .layers = {gdal::Layer::Points, gdal::Layer::Stations, gdal::Layer::Observations,
                               gdal::Layer::Errors, gdal::Layer::Traverses},
                    .featuresPerTransaction = 100000};
                return std::make_unique<gdal::CLayersWriter>(format, setup.sink.path,
                                                             gdal::SpatialReferenceOf(setup.options),
                                                             setup.warn, setup.options.layer);
            },
            true};
}

}  // namespace tsimport

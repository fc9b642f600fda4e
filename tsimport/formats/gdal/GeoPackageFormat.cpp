#include <memory>

#include "tsimport/formats/gdal/Gdal.h"

namespace tsimport {

namespace {

const gdal::LayeredFormat kFormat{
    .driver = "GPKG",
    .layers = {gdal::Layer::Points, gdal::Layer::Stations, gdal::Layer::Observations, gdal::Layer::Errors,
               gdal::Layer::Traverses},
    .featuresPerTransaction = 100000};

std::unique_ptr<ISurveyWriter> Create(const WriterSetup& setup) { return gdal::LayersWriter(kFormat, setup); }

}  // namespace

FormatRow GeoPackageFormat() {
    return {"gpkg",
            "GeoPackage (-o FILE): layers points, stations, observations (lines to the targets), errors "
            "and traverses (lines through their stations)",
            kWholeSurvey,
            SinkKind::Path,
            Create,
            kLayeredOptions};
}

}  // namespace tsimport

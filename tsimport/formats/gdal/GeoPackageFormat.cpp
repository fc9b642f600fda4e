#include <memory>

#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/Gdal.h"

namespace tsimport {

namespace {

const gdal::LayeredFormat kFormat{
    .driver = "GPKG",
    .layers = {gdal::Layer::Points, gdal::Layer::Stations, gdal::Layer::Observations, gdal::Layer::Errors,
               gdal::Layer::Traverses, gdal::Layer::Orientations},
    .featuresPerTransaction = 100000};

std::unique_ptr<ISurveyWriter> Create(const WriterSetup& setup) { return gdal::LayersWriter(kFormat, setup); }

}  // namespace

FormatRow GeoPackageFormat() { return GdalFormatRow("gpkg", Create); }

}  // namespace tsimport

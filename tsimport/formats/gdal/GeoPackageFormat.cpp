// --format gpkg: a GeoPackage through GDAL, every layer in one file, committed in large
// transactions.
#include <memory>

#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/Gdal.h"

namespace tsimport {

namespace {

const gdal::LayeredFormat kFormat{
    .driver = "GPKG",
    .layers = {gdal::Layer::Points, gdal::Layer::Stations, gdal::Layer::Observations, gdal::Layer::Errors,
               gdal::Layer::Traverses, gdal::Layer::Orientations, gdal::Layer::Residuals,
               gdal::Layer::Ellipses},
    .featuresPerTransaction = 100000,
    .optionalZ = true,
    // SQLite's failed journal writes can leave the file without its GeoPackage marks, status 0.
    .stagedInMemory = true};

std::unique_ptr<ISurveyWriter> Create(const WriterSetup& setup) { return gdal::LayersWriter(kFormat, setup); }

}  // namespace

FormatRow GeoPackageFormat() { return GdalFormatRow("gpkg", Create); }

}  // namespace tsimport

// --format fgb: FlatGeobuf through GDAL, one file per layer in the folder -o names.
#include <memory>

#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/Gdal.h"

namespace tsimport {

namespace {

// FlatGeobuf leaves out features without geometry: it holds what has coordinates.
const gdal::LayeredFormat kFormat{
    .driver = "FlatGeobuf",
    .layers = {gdal::Layer::Points, gdal::Layer::Stations, gdal::Layer::Observations, gdal::Layer::Traverses},
    .alwaysHeight = true,
    .onlyWithGeometry = true,
    .staged = {gdal::Layer::Observations, gdal::Layer::Traverses},
    .layerApart = ".fgb"};

std::unique_ptr<ISurveyWriter> Create(const WriterSetup& setup) { return gdal::LayersWriter(kFormat, setup); }

}  // namespace

FormatRow FlatGeobufFormat() { return GdalFormatRow("fgb", Create); }

}  // namespace tsimport

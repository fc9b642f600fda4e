#include <memory>

#include "tsimport/formats/GdalFormats.h"
#include "tsimport/formats/gdal/Gdal.h"

namespace tsimport {

FormatRow FlatGeobufFormat() {
    return GdalFormatRow("fgb", [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
        // FlatGeobuf leaves out features without geometry: it holds what has coordinates.
        static const gdal::LayeredFormat format{.driver = "FlatGeobuf",
                                                .layers = {gdal::Layer::Points, gdal::Layer::Stations},
                                                .alwaysHeight = true,
                                                .onlyWithGeometry = true};
        return std::make_unique<gdal::CLayersWriter>(format, setup.sink.path,
                                                     gdal::SpatialReferenceOf(setup.options), setup.warn,
                                                     setup.options.layer);
    });
}

}  // namespace tsimport

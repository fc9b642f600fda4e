#include <memory>

#include "tsimport/formats/Gdal.h"

namespace tsimport {

FormatRow FlatGeobufFormat() {
    return {
        "fgb", "a folder of FlatGeobuf files (-o FOLDER): points and stations", Need::Points | Need::Stations,
        SinkKind::Path, [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
            // FlatGeobuf holds one geometry type a layer: a point without height is 2D.
            static const gdal::LayeredFormat format{.driver = "FlatGeobuf",
                                                    .layers = {gdal::Layer::Points, gdal::Layer::Stations},
                                                    .strictGeometry = true};
            return std::make_unique<gdal::CLayersWriter>(format, setup.sink.path,
                                                         gdal::SpatialReferenceOf(setup.options));
        }};
}

}  // namespace tsimport

#include <memory>

#include "tsimport/formats/gdal/CoordinateSystems.h"
#include "tsimport/formats/gdal/Gdal.h"

namespace tsimport {

FormatRow KmlFormat() {
    return {
        "kml",
        "KML (-o FILE): points and stations with their names, in WGS 84; needs --crs",
        Need::Points | Need::Stations,
        SinkKind::Path,
        [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
            if (!setup.options.crs) {
                throw CError(
                    ExitStatus::Usage,
                    "kml needs the coordinate system of the survey to place it on the globe: give it with "
                    "--crs");
            }
            static const gdal::LayeredFormat format{.driver = "KML",
                                                    .layers = {gdal::Layer::Points, gdal::Layer::Stations},
                                                    .stationsLast = true,
                                                    .xmlText = true};
            const CoordinateSystem wgs84 = ParseCoordinateSystem("EPSG:4326");
            return TransformingWriter(std::make_unique<gdal::CLayersWriter>(
                                          format, setup.sink.path, gdal::SpatialReference(wgs84.definition),
                                          setup.warn, setup.options.layer),
                                      *setup.options.crs, wgs84, setup.warn);
        },
        true};
}

}  // namespace tsimport

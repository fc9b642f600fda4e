#include <memory>

#include "tsimport/Writers.h"
#include "tsimport/formats/Collected.h"

namespace tsimport {

FormatRow GeoJsonFormat() {
    return {"geojson", "the points and stations that have coordinates, as plain local coordinates",
            Need::Points | Need::Stations, SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CCollectingWriter>(*setup.sink.stream, WriteGeoJson);
            }};
}

}  // namespace tsimport

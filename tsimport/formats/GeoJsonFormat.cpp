#include <memory>
#include <optional>
#include <string>

#include "tsimport/Writers.h"
#include "tsimport/formats/Collected.h"

namespace tsimport {

FormatRow GeoJsonFormat() {
    return {"geojson", "the points and stations that have coordinates, as plain local coordinates",
            Need::Points | Need::Stations, SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                std::optional<std::string> crs;
                if (setup.options.crs) crs = setup.options.crs->urn;
                return std::make_unique<CCollectingWriter>(
                    *setup.sink.stream, [crs](const Survey& survey) { return WriteGeoJson(survey, crs); });
            }};
}

}  // namespace tsimport

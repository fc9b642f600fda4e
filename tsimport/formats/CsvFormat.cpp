#include <memory>

#include "tsimport/Writers.h"
#include "tsimport/formats/Collected.h"

namespace tsimport {

FormatRow CsvFormat() {
    return {"csv", "one row per point and station", Need::Points | Need::Stations, SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CCollectingWriter>(*setup.sink.stream, WriteCsv);
            }};
}

}  // namespace tsimport

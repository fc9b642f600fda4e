#include <memory>

#include "tsimport/Writers.h"
#include "tsimport/formats/Collected.h"

namespace tsimport {

FormatRow JsonFormat() {
    return {"json", "every file with its points, stations, observations and errors", kWholeSurvey,
            SinkKind::Stream, [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CCollectingWriter>(*setup.sink.stream, WriteJson);
            }};
}

}  // namespace tsimport

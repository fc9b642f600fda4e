#include <memory>

#include "tsimport/Writers.h"
#include "tsimport/formats/Collected.h"

namespace tsimport {

FormatRow TableFormat() {
    return {"table", "a readable table per file", kWholeSurvey, SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CCollectingWriter>(*setup.sink.stream, WriteTable);
            }};
}

}  // namespace tsimport

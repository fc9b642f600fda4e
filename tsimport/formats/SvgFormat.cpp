#include <memory>

#include "tsimport/Writers.h"
#include "tsimport/formats/Collected.h"

namespace tsimport {

FormatRow SvgFormat() {
    return {"svg", "a plan view, north up, with a line from each station to each observed target",
            Need::Points | Need::Stations | Need::Observations, SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CCollectingWriter>(*setup.sink.stream, WriteSvg);
            }};
}

}  // namespace tsimport

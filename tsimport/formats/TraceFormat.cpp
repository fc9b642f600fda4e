// The trace: one line per call of the plug-in on the host, written as the calls come.
#include <memory>
#include <ostream>

#include "tsimport/formats/Format.h"

namespace tsimport {

namespace {

class CTraceWriter final : public ISurveyWriter {
  public:
    explicit CTraceWriter(std::ostream& out) : m_out(out) {}

    void HostCall(std::string_view line) override {
        m_out.write(line.data(), static_cast<std::streamsize>(line.size()));
        m_out.put('\n');
    }

  private:
    std::ostream& m_out;
};

}  // namespace

FormatRow TraceFormat() {
    return {"trace", "every call of the plug-in on the host instead of the survey (as --trace)",
            Need::HostCalls, SinkKind::Stream,
            [](const WriterSetup& setup) -> std::unique_ptr<ISurveyWriter> {
                return std::make_unique<CTraceWriter>(*setup.sink.stream);
            }};
}

}  // namespace tsimport

// The trace: one line per call of the plug-in on the host, written as the calls come.
#include <memory>
#include <ostream>
#include <string>

#include "tsimport/formats/Format.h"

namespace tsimport {

namespace {

// Lines are gathered and written a block at a time: a trace has about ten lines per line of the
// file, and the stream's checks on each write cost as much as making the line.
class CTraceWriter final : public ISurveyWriter {
  public:
    explicit CTraceWriter(std::ostream& out) : m_out(out) { m_block.reserve(kBlockSize); }
    ~CTraceWriter() override { Flush(); }  // what came before a failure is still shown
    CTraceWriter(const CTraceWriter&) = delete;
    CTraceWriter& operator=(const CTraceWriter&) = delete;

    void HostCall(std::string_view line) override {
        m_block += line;
        m_block += '\n';
        if (m_block.size() >= kBlockSize) Flush();
    }
    void EndFile(const FileInfo& /*file*/) override { Flush(); }
    void Finish() override { Flush(); }

  private:
    static constexpr std::size_t kBlockSize = 64 * 1024;

    void Flush() {
        m_out.write(m_block.data(), static_cast<std::streamsize>(m_block.size()));
        m_block.clear();
    }

    std::ostream& m_out;
    std::string m_block;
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

#include "tsimport/host/TraceTarget.h"

#include <charconv>
#include <cstring>
#include <memory>

#include "platform/Utf8.h"
#include "sdk/RefCounted.h"
#include "sdk/RefPtr.h"
#include "tsimport/host/RecordCalls.h"
#include "tsimport/survey/Numbers.h"

namespace tsimport {

namespace {

void SendLine(ISurveyWriter& calls, std::string& line, const char* name, const std::string* argument) {
    line = name;
    if (argument != nullptr) {
        line += ' ';
        line += *argument;
    }
    calls.HostCall(line);
}

// A number as its line shows it, as short as it reads back exactly, written at `out` (room for
// kShortestRoom characters).
char* WriteArgument(char* out, std::int32_t value) {
    return std::to_chars(out, out + kShortestRoom, value).ptr;
}
char* WriteArgument(char* out, double value) { return WriteShortest(out, value); }
char* WriteArgument(char* out, float value) { return WriteShortest(out, value); }

class CTraceFactory final : public Plugin::CRefCountedImpl<Plugin::IUnitConverterFactory, 0> {
  public:
    CTraceFactory(Plugin::CRefPtr<Plugin::IUnitConverterFactory> inner, ISurveyWriter& calls)
        : m_inner(std::move(inner)), m_calls(calls) {}

#define TS_TRACE_CREATE(Kind)                                                         \
    Plugin::I##Kind##Converter* Create##Kind##Converter(std::int32_t code) override { \
        Line("Create" #Kind "Converter", code);                                       \
        return m_inner->Create##Kind##Converter(code);                                \
    }
    TS_TRACE_CREATE(Angle)
    TS_TRACE_CREATE(Distance)
    TS_TRACE_CREATE(Pressure)
    TS_TRACE_CREATE(Temperature)
#undef TS_TRACE_CREATE

  private:
    void Line(const char* name, std::int32_t code) {
        const std::string argument = std::to_string(code);
        std::string line;
        SendLine(m_calls, line, name, &argument);
    }

    Plugin::CRefPtr<Plugin::IUnitConverterFactory> m_inner;
    ISurveyWriter& m_calls;
};

}  // namespace

void CTraceTarget::Line(const char* name, const std::string& argument) {
    SendLine(m_calls, m_line, name, &argument);
}

Plugin::IUnitConverterFactory* CTraceTarget::GetUnitConverterFactory() {
    SendLine(m_calls, m_line, "GetUnitConverterFactory", nullptr);
    auto inner = Plugin::CRefPtr<Plugin::IUnitConverterFactory>::Adopt(m_inner.GetUnitConverterFactory());
    if (!inner) return nullptr;
    return Plugin::MakeRefCounted<CTraceFactory>(std::move(inner), m_calls).Detach();
}

void CTraceTarget::BeginFile(const platform::WChar* name) {
    Line("BeginFile",
         name != nullptr && !m_opened.empty() && m_opened == name ? m_shown : platform::ToUtf8(name));
    m_inner.BeginFile(name);
}

namespace {

// Millions of lines are made: a number's line is made on the stack, its name copied as a constant
// and the number written straight after it; a text's line is its name and the text as UTF-8.
template <std::size_t Size>
void SendLineOf(ISurveyWriter& calls, std::string& line, const char (&name)[Size],
                const platform::WChar* text) {
    line.assign(name, Size - 1);
    line += platform::ToUtf8(text);
    calls.HostCall(line);
}

template <std::size_t Size, class Number>
void SendLineOf(ISurveyWriter& calls, std::string& /*line*/, const char (&name)[Size], Number value) {
    char line[Size + kShortestRoom];
    std::memcpy(line, name, Size - 1);
    calls.HostCall(std::string_view(line, WriteArgument(line + Size - 1, value)));
}

}  // namespace

#define TS_TRACE(Method, Type)                           \
    void CTraceTarget::Method(Type value) {              \
        SendLineOf(m_calls, m_line, #Method " ", value); \
        m_inner.Method(value);                           \
    }
TS_PROGRESS_CALLS(TS_TRACE)
TS_RECORD_CALLS(TS_TRACE)
#undef TS_TRACE

}  // namespace tsimport

#include "tsimport/host/TraceTarget.h"

#include <charconv>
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

// An argument as its line shows it, added to the line: numbers as short as they read back exactly,
// text as UTF-8. Millions of lines are made, so numbers go straight into the line.
template <class Number>
void AppendArgument(std::string& line, Number value) {
    char buffer[32];  // the longest shortest double, -2.2250738585072014e-308, is 24
    line.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}
void AppendArgument(std::string& line, double value) { AppendShortest(line, value); }
void AppendArgument(std::string& line, float value) { AppendShortest(line, value); }
void AppendArgument(std::string& line, const platform::WChar* text) { line += platform::ToUtf8(text); }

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

#define TS_TRACE(Method, Type)              \
    void CTraceTarget::Method(Type value) { \
        m_line.assign(#Method " ");         \
        AppendArgument(m_line, value);      \
        m_calls.HostCall(m_line);           \
        m_inner.Method(value);              \
    }
TS_PROGRESS_CALLS(TS_TRACE)
TS_RECORD_CALLS(TS_TRACE)
#undef TS_TRACE

}  // namespace tsimport

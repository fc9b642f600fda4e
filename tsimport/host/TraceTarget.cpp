#include "tsimport/host/TraceTarget.h"

#include <memory>

#include "platform/Utf8.h"
#include "sdk/RefCounted.h"
#include "sdk/RefPtr.h"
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

class CTraceFactory final : public Plugin::CRefCountedImpl<Plugin::IUnitConverterFactory, 0> {
  public:
    CTraceFactory(Plugin::CRefPtr<Plugin::IUnitConverterFactory> inner, ISurveyWriter& calls)
        : m_inner(std::move(inner)), m_calls(calls) {}

    Plugin::IAngleConverter* CreateAngleConverter(std::int32_t code) override {
        Line("CreateAngleConverter", code);
        return m_inner->CreateAngleConverter(code);
    }
    Plugin::IDistanceConverter* CreateDistanceConverter(std::int32_t code) override {
        Line("CreateDistanceConverter", code);
        return m_inner->CreateDistanceConverter(code);
    }
    Plugin::IPressureConverter* CreatePressureConverter(std::int32_t code) override {
        Line("CreatePressureConverter", code);
        return m_inner->CreatePressureConverter(code);
    }
    Plugin::ITemperatureConverter* CreateTemperatureConverter(std::int32_t code) override {
        Line("CreateTemperatureConverter", code);
        return m_inner->CreateTemperatureConverter(code);
    }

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

void CTraceTarget::SetCurrentLine(std::int32_t index) {
    Line("SetCurrentLine", std::to_string(index));
    m_inner.SetCurrentLine(index);
}

void CTraceTarget::ReportError(const platform::WChar* text) {
    Line("ReportError", platform::ToUtf8(text));
    m_inner.ReportError(text);
}

void CTraceTarget::SetProgress(float percent) {
    Line("SetProgress", FormatShortest(percent));
    m_inner.SetProgress(percent);
}

void CTraceTarget::AddPoint(const platform::WChar* name) {
    Line("AddPoint", platform::ToUtf8(name));
    m_inner.AddPoint(name);
}

void CTraceTarget::SetN(double value) {
    Line("SetN", FormatShortest(value));
    m_inner.SetN(value);
}

void CTraceTarget::SetE(double value) {
    Line("SetE", FormatShortest(value));
    m_inner.SetE(value);
}

void CTraceTarget::SetZ(double value) {
    Line("SetZ", FormatShortest(value));
    m_inner.SetZ(value);
}

void CTraceTarget::SetCode(const platform::WChar* code) {
    Line("SetCode", platform::ToUtf8(code));
    m_inner.SetCode(code);
}

void CTraceTarget::AddStation(const platform::WChar* name) {
    Line("AddStation", platform::ToUtf8(name));
    m_inner.AddStation(name);
}

void CTraceTarget::SetInstrumentHeight(double value) {
    Line("SetInstrumentHeight", FormatShortest(value));
    m_inner.SetInstrumentHeight(value);
}

void CTraceTarget::AddObservation(const platform::WChar* targetName) {
    Line("AddObservation", platform::ToUtf8(targetName));
    m_inner.AddObservation(targetName);
}

void CTraceTarget::SetPressure(double value) {
    Line("SetPressure", FormatShortest(value));
    m_inner.SetPressure(value);
}

void CTraceTarget::SetTemperature(double value) {
    Line("SetTemperature", FormatShortest(value));
    m_inner.SetTemperature(value);
}

void CTraceTarget::SetFirstAngle(double value) {
    Line("SetFirstAngle", FormatShortest(value));
    m_inner.SetFirstAngle(value);
}

void CTraceTarget::SetSecondAngle(double value) {
    Line("SetSecondAngle", FormatShortest(value));
    m_inner.SetSecondAngle(value);
}

void CTraceTarget::SetFirstDistance(double value) {
    Line("SetFirstDistance", FormatShortest(value));
    m_inner.SetFirstDistance(value);
}

void CTraceTarget::SetSecondDistance(double value) {
    Line("SetSecondDistance", FormatShortest(value));
    m_inner.SetSecondDistance(value);
}

}  // namespace tsimport

#pragma once
// A transcript of every call that the plug-in makes on the host during an import, one call per
// line, so that an import can be checked call by call. Reference counting and Convert are left
// out: they say nothing about the file.
#include <string>

#include "sdk/HostInterfaces.h"
#include "tsimport/survey/Writer.h"

namespace tsimport {

// Hands each call to `calls` as one line (ISurveyWriter::HostCall), then passes it on to `inner`;
// the converter factories it hands out are wrapped the same way.
class CTraceTarget final : public Plugin::IGroundBasedImportTarget {
  public:
    CTraceTarget(Plugin::IGroundBasedImportTarget& inner, ISurveyWriter& calls)
        : m_inner(inner), m_calls(calls) {}

    // The file the plug-in opens as `opened` is shown as `shown` (standard input's copy as "-").
    void ShowAs(platform::WString opened, std::string shown) {
        m_opened = std::move(opened);
        m_shown = std::move(shown);
    }

    Plugin::IUnitConverterFactory* GetUnitConverterFactory() override;
    void BeginFile(const platform::WChar* name) override;
    void SetCurrentLine(std::int32_t index) override;
    void ReportError(const platform::WChar* text) override;
    void SetProgress(float percent) override;
    void AddPoint(const platform::WChar* name) override;
    void SetN(double value) override;
    void SetE(double value) override;
    void SetZ(double value) override;
    void SetCode(const platform::WChar* code) override;
    void AddStation(const platform::WChar* name) override;
    void SetInstrumentHeight(double value) override;
    void AddObservation(const platform::WChar* targetName) override;
    void SetPressure(double value) override;
    void SetTemperature(double value) override;
    void SetFirstAngle(double value) override;
    void SetSecondAngle(double value) override;
    void SetFirstDistance(double value) override;
    void SetSecondDistance(double value) override;

  private:
    void Line(const char* name, const std::string& argument);

    Plugin::IGroundBasedImportTarget& m_inner;
    ISurveyWriter& m_calls;
    std::string m_line;
    platform::WString m_opened;
    std::string m_shown;
};

}  // namespace tsimport

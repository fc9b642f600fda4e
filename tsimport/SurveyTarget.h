#pragma once
// The host's import target: builds the in-memory survey from the plug-in's calls.
#include <cstdint>

#include "sdk/HostInterfaces.h"
#include "sdk/RefPtr.h"
#include "tsimport/Survey.h"

namespace tsimport {

// Told about the import as it goes, to keep the user informed.
class IImportObserver {
  public:
    virtual void FileStarted(const SurveyFile& file) = 0;
    virtual void ErrorReported(const SurveyFile& file, const FileError& error) = 0;
    virtual void ProgressChanged(const SurveyFile& file, float percent) = 0;

  protected:
    ~IImportObserver() = default;
};

class CSurveyTarget final : public Plugin::IGroundBasedImportTarget {
  public:
    // `survey` and `observer` (which may be null) must outlive the target.
    CSurveyTarget(Survey& survey, IImportObserver* observer);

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
    enum class Latest { None, Point, Station, Observation };

    SurveyFile& Current();
    // The coordinate fields of the latest point or station; null before the first of the file.
    std::optional<double>* Coordinate(std::optional<double> SurveyPoint::*pointField,
                                      std::optional<double> SurveyStation::*stationField);
    SurveyStation* LatestStation();
    SurveyObservation* LatestObservation();

    Survey& m_survey;
    IImportObserver* m_observer;
    Plugin::CRefPtr<Plugin::IUnitConverterFactory> m_factory;  // one for every request
    std::int32_t m_currentLine = -1;
    bool m_anyLine = false;  // of the current file
    ImportPass m_pass = ImportPass::First;
    Latest m_latestPositioned = Latest::None;  // point or station
    Latest m_latestCoded = Latest::None;       // point, station or observation
};

}  // namespace tsimport

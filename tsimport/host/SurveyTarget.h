#pragma once
// The host's import target: turns the plug-in's calls into complete records for a writer, as they
// come. It keeps only the record being filled and the observations of the current station (a
// station's values may follow its observations), never the survey.
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "sdk/HostInterfaces.h"
#include "sdk/RefPtr.h"
#include "tsimport/survey/Writer.h"

namespace tsimport {

// Told about the import as it goes, to keep the user informed.
class IImportObserver {
  public:
    virtual void FileStarted(const FileInfo& file) = 0;
    virtual void ErrorReported(const FileInfo& file, const FileError& error) = 0;
    virtual void ProgressChanged(const FileInfo& file, float percent) = 0;
    virtual void WarningReported(const FileInfo& /*file*/, const FileWarning& /*warning*/) {}
    // After a file's errors and warnings, when they are worth summing up.
    virtual void FileSummed(const FileInfo& /*file*/, const FileCounts& /*counts*/) {}

  protected:
    ~IImportObserver() = default;
};

class CSurveyTarget final : public Plugin::IGroundBasedImportTarget {
  public:
    // `writer` and `observer` (which may be null) must outlive the target. Records that `needs`
    // leaves out are not built; errors always reach the observer.
    CSurveyTarget(ISurveyWriter& writer, Need needs, IImportObserver* observer);

    // Hands over what is still held and ends the last file; call once the import has returned.
    void EndImport();
    // The file being imported (its name is empty before the first).
    const FileInfo& CurrentFile() const { return m_file; }
    // The file the plug-in opens as `opened` is shown as `shown` (standard input's copy as "-").
    void ShowAs(platform::WString opened, std::string shown) {
        m_opened = std::move(opened);
        m_shown = std::move(shown);
    }

    // Hands an error or a warning that tsimport itself found to the writer and the observer, as the
    // file's own; a file has begun.
    void Report(const FileError& error);
    void Report(const FileWarning& warning);
    // Notes that the file's header declares `unit` (a short name) for `kind`, which was read in
    // another unit.
    void Declare(UnitKind kind, std::string_view unit);
    // The unit `kind` was read in, where the converters the plug-in asked for do not tell it.
    void ReadIn(UnitKind kind, const UnitInForce& unit);
    // Tells the observer the counts of the current file.
    void Summarize(const FileCounts& counts) {
        if (m_observer != nullptr) m_observer->FileSummed(m_file, counts);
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
    enum class Latest { None, Point, Station, Observation };

    // Calls before the first BeginFile still have a file to land in.
    void EnsureFile();
    void FlushPoint();
    void FlushStation();
    void EndFile();
    std::optional<double>* Coordinate(std::optional<double> SurveyPoint::*pointField,
                                      std::optional<double> SurveyStation::*stationField);
    SurveyObservation* LatestObservation();

    ISurveyWriter& m_writer;
    bool m_points, m_stations, m_observations, m_errors;
    IImportObserver* m_observer;
    Plugin::CRefPtr<Plugin::IUnitConverterFactory> m_factory;  // one for every request

    platform::WString m_opened;
    std::string m_shown;
    bool m_inFile = false;
    FileInfo m_file;
    std::int32_t m_currentLine = -1;
    bool m_anyLine = false;  // of the current file
    ImportPass m_pass = ImportPass::First;
    std::size_t m_stationCount = 0;  // of the current file
    std::optional<SurveyPoint> m_point;
    std::optional<SurveyStation> m_station;
    // Observations of the current station, or one before the first station, not yet handed over.
    std::vector<SurveyObservation> m_pending;
    Latest m_latestPositioned = Latest::None;  // point or station
    Latest m_latestCoded = Latest::None;       // point, station or observation
};

}  // namespace tsimport

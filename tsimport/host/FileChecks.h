#pragma once
// What tsimport adds to the module's own reports, file by file: with --keep-going every mistake of
// a file (the module stops a pass at its first), and in any case what the module cannot say
// because it reads on without a word: units that the settings fix against the file's header,
// lines that are no record, text saved as UTF-8. It stands between the plug-in and the survey
// target, and hands the plug-in the names of the files to read, so that it can give the module a
// file again, or a copy of it, without the user seeing anything but their own file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/HostInterfaces.h"
#include "sdk/Interfaces.h"
#include "sdk/RefPtr.h"
#include "tsimport/host/SurveyTarget.h"
#include "tsimport/survey/Units.h"

namespace tsimport {

using UnitSettingValues = std::array<std::int32_t, std::size(kUnitSettings)>;

struct FileCheckOptions {
    bool keepGoing = false;
    bool fromUtf8 = false;       // --encoding utf-8: the module is handed a copy in its code page
    bool encodingGiven = false;  // --encoding given: the user has said what the files are in
    // The unit settings in force, in the order of kUnitSettings; 0 takes the unit from the file.
    UnitSettingValues settings{};
};

// A file to import: how the user named it, and the name the module opens for it (standard
// input's copy for "-").
struct FileToImport {
    std::string shown;
    platform::WString opened;
};

// The unit settings in force in the plug-in, in the order of FileCheckOptions::settings.
UnitSettingValues UnitSettingsOf(Plugin::IGroundBasedMIP& plugin);

// After this many mistakes in one file, --keep-going gives up on it.
inline constexpr std::size_t kMostMistakes = 100;

class CTemporaryFile;

class CFileChecks final : public Plugin::IGroundBasedImportTarget,
                          public Plugin::IEnumerator<const platform::WChar*> {
  public:
    // `showAs` is told, before the module opens a file, the name it will open and how to show it.
    using ShowAs = std::function<void(const platform::WString& opened, const std::string& shown)>;
    CFileChecks(CSurveyTarget& survey, std::vector<FileToImport> files, const FileCheckOptions& options,
                ShowAs showAs);
    ~CFileChecks();
    CFileChecks(const CFileChecks&) = delete;
    CFileChecks& operator=(const CFileChecks&) = delete;

    // The file names, for the plug-in's Import.
    bool IsValid() override;
    void MoveNext() override;
    const platform::WChar* GetCurrent() override;
    void Reset() override;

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
    // One import of the file by the module.
    struct Attempt {
        bool anyLine = false;
        bool progressed = false;
        ImportPass pass = ImportPass::First;
        std::int64_t line = -1;
        std::optional<std::int64_t> error[2];  // the line that ended each pass
    };

    void PrepareFile(std::size_t index);
    bool PrepareAnsiCopy(const FileToImport& file);
    bool AnotherAttempt();
    void FinishFile();
    void CheckUnits(std::optional<std::uint64_t> headerLine, std::string_view digits);
    void ScanFile();
    // True when the current line's records go on to the survey (they were not delivered before).
    bool Delivers();
    void Gave();
    void Mistake(const platform::WChar* text);
    void Warn(FileWarning warning);

    CSurveyTarget& m_survey;
    std::vector<FileToImport> m_files;
    FileCheckOptions m_options;
    ShowAs m_showAs;
    Plugin::CRefPtr<Plugin::IUnitConverterFactory> m_quietFactory;  // for the imports after the first

    std::size_t m_index = 0;         // of the file in m_files
    platform::WString m_current;     // the name the module opens
    std::filesystem::path m_source;  // the bytes the module reads on the first import
    std::unique_ptr<CTemporaryFile> m_ansiCopy, m_retryCopy;

    // Of the current file, over all of its imports.
    bool m_keepGoing = false;  // with --keep-going, for a file that can be read again
    std::size_t m_attempts = 0;
    Attempt m_attempt;
    std::vector<std::uint64_t> m_blank;      // lines left empty in the copies, sorted
    std::int64_t m_delivered[2] = {-1, -1};  // the last line of each pass whose records went on
    std::vector<bool> m_gave;                // lines that made a call or an error
    bool m_stopped = false;                  // kMostMistakes reached
    FileCounts m_counts;
    std::size_t m_notRecords = 0;
};

}  // namespace tsimport

#pragma once
// What tsimport adds to the module's own reports, file by file: with --keep-going every mistake of
// a file (the module stops a pass at its first), and in any case what the module cannot say
// because it reads on without a word (FileScan.h). It stands between the plug-in and the survey
// target, and hands the plug-in the names of the files to read, so that it can give the module a
// file again, or a copy of it, without the user seeing anything but their own file. A copy that
// cannot be written, or a file that cannot be read again, fails that file with the system's
// reason, and the next file goes on.
#include <functional>
#include <string>
#include <vector>

#include "sdk/HostInterfaces.h"
#include "sdk/Interfaces.h"
#include "sdk/RefPtr.h"
#include "tsimport/host/FileList.h"
#include "tsimport/host/KeepGoing.h"
#include "tsimport/host/SurveyTarget.h"
#include "tsimport/host/UnitCheck.h"

namespace tsimport {

struct FileCheckOptions {
    bool keepGoing = false;
    bool fromUtf8 = false;       // --encoding utf-8: the module is handed a copy in its code page
    bool encodingGiven = false;  // --encoding given: the user has said what the files are in
    // The unit settings in force, in the order of kUnitSettings; 0 takes the unit from the file.
    UnitSettingValues settings{};
};

class CFileChecks final : public Plugin::IGroundBasedImportTarget,
                          public Plugin::IEnumerator<const platform::WChar*> {
  public:
    // `showAs` is told, before the module opens a file, the name it will open and how to show it.
    using ShowAs = std::function<void(const platform::WString& opened, const std::string& shown)>;
    CFileChecks(CSurveyTarget& survey, std::vector<FileToImport> files, const FileCheckOptions& options,
                ShowAs showAs);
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
    // Of the current file, over all of its readings; a new file starts from `= {}`.
    struct FileState {
        CKeepGoing readings;
        platform::WString opened;  // the name the module opens for this reading
        FileCounts counts;
    };

    void SelectFile(std::size_t index);
    // The file was not handed to the module: it is reported as a file all the same.
    void NotImported(const std::string& message, std::optional<std::int64_t> line = std::nullopt);
    bool AnotherReading();
    void FinishFile();
    void Error(FileError error);
    void Warn(FileWarning warning);

    CSurveyTarget& m_survey;
    CFileList m_list;
    FileCheckOptions m_options;
    ShowAs m_showAs;
    Plugin::CRefPtr<Plugin::IUnitConverterFactory> m_quietFactory;  // for the readings after the first
    FileState m_file;
};

}  // namespace tsimport

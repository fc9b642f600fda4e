/*
 * Stands between the import module and the survey target: it offers the files one at a time,
 * passes on what the module reports while reading, and adds its own checks and counts per file.
 * Control comes from the module's loop over IsValid, GetCurrent and MoveNext, where MoveNext
 * either offers the same file again as a copy without its failed lines or finishes it and selects
 * the next. The state of the current file is in m_file, which SelectFile replaces whole, so
 * FinishFile has to run before it. A CError ends the import, while other runtime errors are
 * reported against the file and the loop goes on.
 */
#include "tsimport/host/FileChecks.h"

#include <stdexcept>

#include "platform/Utf8.h"
#include "tsimport/host/Converters.h"
#include "tsimport/host/FileScan.h"
#include "tsimport/host/RecordCalls.h"
#include "tsimport/sys/Error.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/TextLines.h"

namespace tsimport {

CFileChecks::CFileChecks(CSurveyTarget& survey, std::vector<FileToImport> files,
                         const FileCheckOptions& options, ShowAs showAs)
    : m_survey(survey),
      m_list(std::move(files), options.fromUtf8),
      m_options(options),
      m_showAs(std::move(showAs)),
      m_quietFactory(NewUnitConverterFactory()) {}

bool CFileChecks::IsValid() { return !m_list.AtEnd(); }

// The pointer is into m_file.opened, so it holds only until MoveNext or Reset changes that string.
const platform::WChar* CFileChecks::GetCurrent() { return IsValid() ? m_file.opened.c_str() : nullptr; }

void CFileChecks::Reset() { SelectFile(0); }

void CFileChecks::MoveNext() {
    if (!IsValid()) return;
    // The index stays put here, and FinishFile waits until no further reading is due, so a file is
    // scanned and summed up once.
    if (AnotherReading()) return;
    FinishFile();
    SelectFile(m_list.Index() + 1);
}

// Goes past files that cannot be imported until one can or the list ends. If file 1 of 0, 1, 2 has
// an encoding problem, SelectFile(1) reports it and opens file 2.
void CFileChecks::SelectFile(std::size_t index) {
    for (;; ++index) {
        m_file = {};
        std::optional<sys::EncodingProblem> problem;
        try {
            problem = m_list.Select(index);
        } catch (const CError&) {
            throw;
        } catch (const std::runtime_error& e) {
            NotImported(std::string(e.what()) + "; the file was not imported");
            continue;
        }
        if (m_list.AtEnd()) return;
        if (problem) {
            NotImported("column " + std::to_string(problem->column) + ": " + problem->message +
                            "; the file was not imported",
                        static_cast<std::int64_t>(problem->line));
            continue;
        }
        // Further readings are made from a copy of the source, so without a source keep-going
        // stays off.
        m_file.readings = CKeepGoing(m_options.keepGoing && !m_list.Source().empty());
        m_file.opened = m_list.Opened();
        m_showAs(m_file.opened, m_list.File().shown);
        return;
    }
}

// The module never gets to open this file, so BeginFile is called here for the error to have its
// file. The error bypasses m_file.counts.
void CFileChecks::NotImported(const std::string& message, std::optional<std::int64_t> line) {
    const FileToImport& file = m_list.File();
    m_showAs(file.opened, file.shown);
    m_survey.BeginFile(file.opened.c_str());
    m_survey.Report(FileError{line, message});
}

// After a reading that found mistakes, hands the module a copy without the lines that failed.
bool CFileChecks::AnotherReading() {
    try {
        const auto copy = m_file.readings.AnotherReading(m_list.Source());
        if (!copy) return false;
        m_file.opened = platform::FromUtf8(sys::PathToUtf8(*copy));
        return true;
    } catch (const CError&) {
        throw;
    } catch (const std::runtime_error& e) {
        Error({std::nullopt, std::string(e.what()) + "; records after the mistakes above were not read"});
        return false;
    }
}

void CFileChecks::FinishFile() {
    if (m_file.readings.Stopped()) {
        Error({std::nullopt, "stopped after " + std::to_string(kMostMistakes) +
                                 " mistakes; records after the last of them were not read"});
    }
    if (m_file.readings.AnyRead() && !m_list.Source().empty()) {
        try {
            FileScan scan = ScanFile(m_list.Source(), m_file.readings.GaveLines(),
                                     {.checkEncoding = !m_options.encodingGiven,
                                      .settings = m_options.settings,
                                      .copiedFrom = m_list.CopiedFrom()});
            for (FileWarning& warning : scan.warnings) Warn(std::move(warning));
            if (scan.pluginPressure) m_survey.ReadIn(UnitKind::Pressure, *scan.pluginPressure);
            for (const UnitDisagreement& unit : scan.units) {
                if (unit.kind) m_survey.Declare(*unit.kind, unit.declared);
            }
        } catch (const CError&) {
            throw;
        } catch (const std::runtime_error& e) {
            Error({std::nullopt, e.what()});
        }
    }
    const FileCounts& counts = m_file.counts;
    // Read after the scan, which may still add to the counts. With keep-going off, errors alone
    // bring no summary.
    if (counts.warnings > 0 || (m_file.readings.On() && counts.errors > 0)) m_survey.Summarize(counts);
}

void CFileChecks::Error(FileError error) {
    ++m_file.counts.errors;
    m_survey.Report(error);
}

// A warning not shown counts in both fields: three warnings, one of them not shown, give 3 and 1.
void CFileChecks::Warn(FileWarning warning) {
    ++m_file.counts.warnings;
    if (!warning.shown) ++m_file.counts.warningsNotShown;
    m_survey.Report(warning);
}

Plugin::IUnitConverterFactory* CFileChecks::GetUnitConverterFactory() {
    // The units in force are those of the first reading; the others read the file in the same.
    if (m_file.readings.Readings() == 0) return m_survey.GetUnitConverterFactory();
    // The caller gets a reference of its own beside the one m_quietFactory keeps. This factory was
    // made without a callback, so later readings announce no units.
    m_quietFactory->AddRef();
    return m_quietFactory.Get();
}

void CFileChecks::BeginFile(const platform::WChar* name) {
    // A later reading opens a copy under another name, which must not reach the target as a new
    // file.
    if (m_file.readings.Readings() == 0) m_survey.BeginFile(name);
}

void CFileChecks::SetCurrentLine(std::int32_t index) {
    m_file.readings.SetCurrentLine(index);
    m_survey.SetCurrentLine(index);
}

void CFileChecks::ReportError(const platform::WChar* text) {
    CKeepGoing& readings = m_file.readings;
    if (!readings.AnyRead()) {
        // Nothing was read: the file could not be opened. The module does not say why; the system does.
        std::string reason;
        try {
            reason = sys::WhyCannotRead(sys::PathFromUtf8(platform::ToUtf8(m_file.opened)));
        } catch (const std::exception&) {
        }
        if (reason.empty() && readings.GaveUpUnread()) reason = "the module ran out of memory for it";
        Error({std::nullopt, platform::ToUtf8(text) + (reason.empty() ? "" : "; " + reason)});
        return;
    }
    if (readings.Line() < 0) {
        // About the whole file: a reading that follows tells again what still holds.
        if (!readings.TellsWholeFileError()) return;
        // Counted by hand, because the module's text goes to the target directly and not through
        // Error.
        ++m_file.counts.errors;
        m_survey.ReportError(text);
        return;
    }
    readings.Gave();
    if (readings.On()) {
        // The count so far goes in with the text; an empty result means there is nothing to
        // report.
        if (auto error = readings.Mistake(platform::ToUtf8(text), m_file.counts.errors))
            Error(std::move(*error));
        return;
    }
    ++m_file.counts.errors;
    m_survey.ReportError(text);
}

void CFileChecks::SetProgress(float percent) {
    m_file.readings.Progressed();
    m_survey.SetProgress(percent);
}

#define TS_FORWARD_RECORD(Method, Type)                         \
    void CFileChecks::Method(Type value) {                      \
        m_file.readings.Gave();                                 \
        if (m_file.readings.Delivers()) m_survey.Method(value); \
    }
// Each record is noted with Gave even when Delivers then holds it back from the target.
TS_RECORD_CALLS(TS_FORWARD_RECORD)
#undef TS_FORWARD_RECORD

}  // namespace tsimport

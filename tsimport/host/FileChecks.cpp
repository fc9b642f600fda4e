#include "tsimport/host/FileChecks.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "platform/Utf8.h"
#include "tsimport/host/Converters.h"
#include "tsimport/host/LineScan.h"
#include "tsimport/host/RecordCalls.h"
#include "tsimport/survey/Units.h"
#include "tsimport/sys/Encoding.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/TemporaryFile.h"
#include "tsimport/sys/TextLines.h"

namespace tsimport {

namespace fs = std::filesystem;

// A file of tsimport's own in the temporary folder, made exclusively under a name nobody else can
// have taken, and removed when the object goes.
class CTemporaryFile {
  public:
    CTemporaryFile() : m_file(sys::CTemporary::File(Folder() / "tsimport-copy.txt")) { m_file.Close(); }
    const fs::path& Path() const { return m_file.Path(); }

  private:
    static fs::path Folder() {
        std::error_code error;
        const fs::path directory = fs::temp_directory_path(error);
        return error ? fs::path(".") : directory;
    }

    sys::CTemporary m_file;
};

namespace {

constexpr std::int64_t kWholePass = INT64_MAX;

constexpr std::size_t kNotRecordsShown = 10;

fs::path PathOf(const platform::WString& name) { return sys::PathFromUtf8(platform::ToUtf8(name)); }

platform::WString NameOf(const fs::path& path) { return platform::FromUtf8(sys::PathToUtf8(path)); }

}  // namespace

CFileChecks::CFileChecks(CSurveyTarget& survey, std::vector<FileToImport> files,
                         const FileCheckOptions& options, ShowAs showAs)
    : m_survey(survey),
      m_files(std::move(files)),
      m_options(options),
      m_showAs(std::move(showAs)),
      m_quietFactory(NewUnitConverterFactory()) {}

CFileChecks::~CFileChecks() = default;

bool CFileChecks::IsValid() { return m_index < m_files.size(); }

const platform::WChar* CFileChecks::GetCurrent() { return IsValid() ? m_current.c_str() : nullptr; }

void CFileChecks::Reset() { PrepareFile(0); }

void CFileChecks::MoveNext() {
    if (!IsValid()) return;
    if (AnotherAttempt()) return;
    FinishFile();
    PrepareFile(m_index + 1);
}

void CFileChecks::PrepareFile(std::size_t index) {
    for (m_index = index; m_index < m_files.size(); ++m_index) {
        const FileToImport& file = m_files[m_index];
        m_attempts = 0;
        m_attempt = {};
        m_blank.clear();
        m_delivered[0] = m_delivered[1] = -1;
        m_gave.clear();
        m_stopped = false;
        m_counts = {};
        m_ansiCopy.reset();
        m_retryCopy.reset();
        m_current = file.opened;
        try {
            m_source = PathOf(file.opened);
            // A pipe or a device gives its bytes once, to the module: it cannot be read again.
            std::error_code error;
            if (!fs::is_regular_file(m_source, error)) m_source.clear();
        } catch (const std::exception&) {
            m_source.clear();  // a name the system cannot take: the module will say it cannot open it
        }
        m_keepGoing = m_options.keepGoing && !m_source.empty();
        if (!m_options.fromUtf8 || PrepareAnsiCopy(file)) {
            m_showAs(m_current, file.shown);
            return;
        }
    }
    m_current.clear();
}

// Converts the file for the module; false when it cannot be, after saying why.
bool CFileChecks::PrepareAnsiCopy(const FileToImport& file) {
    // A file that cannot be read goes to the module as it is: it says so, and why.
    if (m_source.empty() || !sys::WhyCannotRead(m_source).empty()) return true;
    m_ansiCopy = std::make_unique<CTemporaryFile>();
    const auto problem = sys::WriteAnsiCopy(m_source, m_ansiCopy->Path());
    if (!problem) {
        m_source = m_ansiCopy->Path();
        m_current = NameOf(m_source);
        return true;
    }
    m_showAs(file.opened, file.shown);
    m_survey.BeginFile(file.opened.c_str());
    FileError error;
    error.line = static_cast<std::int64_t>(problem->line);
    error.message =
        "column " + std::to_string(problem->column) + ": " + problem->message + "; the file was not imported";
    m_survey.Report(error);
    return false;
}

// After an import that found mistakes, hands the module a copy without the lines that failed.
bool CFileChecks::AnotherAttempt() {
    if (!m_keepGoing || m_stopped || (!m_attempt.error[0] && !m_attempt.error[1])) return false;
    for (const auto& line : m_attempt.error) {
        if (line) m_blank.insert(std::upper_bound(m_blank.begin(), m_blank.end(), *line), *line);
    }
    m_delivered[0] = m_attempt.error[0].value_or(kWholePass);
    if (!m_attempt.error[0]) m_delivered[1] = m_attempt.error[1].value_or(kWholePass);
    m_retryCopy.reset();
    m_retryCopy = std::make_unique<CTemporaryFile>();
    if (!WriteWithBlankLines(m_source, m_retryCopy->Path(), m_blank)) {
        throw std::runtime_error("cannot write " + sys::PathToUtf8(m_retryCopy->Path()) +
                                 ", the copy to read past the mistakes of " + m_files[m_index].shown);
    }
    m_current = NameOf(m_retryCopy->Path());
    ++m_attempts;
    m_attempt = {};
    return true;
}

void CFileChecks::FinishFile() {
    if (m_stopped) {
        m_survey.Report(
            FileError{std::nullopt, "stopped after " + std::to_string(kMostMistakes) +
                                        " mistakes; records after the last of them were not read"});
        ++m_counts.errors;
    }
    if ((m_attempt.anyLine || m_attempt.progressed) && !m_source.empty()) ScanFile();
    if (m_counts.warnings > 0 || (m_keepGoing && m_counts.errors > 0)) m_survey.Summarize(m_counts);
}

void CFileChecks::ScanFile() {
    CUtf8Detector utf8;
    const bool checkEncoding = !m_options.encodingGiven;
    std::optional<std::uint64_t> headerLine;
    std::string digits;
    std::vector<std::pair<std::uint64_t, std::string>> notRecords;
    sys::ForEachLine(m_source, [&](std::uint64_t index, std::string_view line) {
        if (checkEncoding) utf8.Line(index, line);
        if (index < m_gave.size() && m_gave[index]) return;
        const auto key = KeyOf(line);
        if (!key) return;
        if (key->first == "03NM") {
            if (!headerLine && key->second) {
                headerLine = index + 1;
                digits = *key->second;
            }
            return;
        }
        if (!IsRecordKey(key->first)) notRecords.emplace_back(index + 1, ShownKey(key->first));
    });
    if (const auto line = utf8.Utf8Line()) {
        Warn({static_cast<std::int64_t>(*line), WarningKind::Encoding,
              "the file is UTF-8 text, read in " + sys::AnsiCodePageName() +
                  ": its letters come out wrong from this line on; --encoding utf-8 reads it right"});
    }
    if (headerLine) CheckUnits(headerLine, digits);
    for (std::size_t i = 0; i < notRecords.size(); ++i) {
        Warn({static_cast<std::int64_t>(notRecords[i].first), WarningKind::NotARecord,
              "not a record (key \"" + notRecords[i].second + "\"); skipped", i < kNotRecordsShown});
    }
}

void CFileChecks::CheckUnits(std::optional<std::uint64_t> headerLine, std::string_view digits) {
    if (digits.size() != std::size(kUnitSettings)) return;  // the module says what is wrong with it
    for (std::size_t k = 0; k < std::size(kUnitSettings); ++k) {
        const UnitSetting& unit = kUnitSettings[k];
        const int setting = m_options.settings[k];
        const int declared = digits[k] - '0';
        const auto count = static_cast<int>(unit.choices.size());
        // A setting that is no choice leaves the unit to the file, as does a digit that is none.
        if (setting < 1 || setting > count || declared < 1 || declared > count || declared == setting)
            continue;
        const UnitChoice& given = unit.choices[static_cast<std::size_t>(declared - 1)];
        const UnitChoice& read = unit.choices[static_cast<std::size_t>(setting - 1)];
        std::string message = "the file gives " + std::string(unit.values) + " in " +
                              std::string(given.words) + "; they were read in " + std::string(read.words) +
                              " (" + std::string(unit.key) + "=" + std::to_string(setting) + "); --set " +
                              std::string(unit.key) + "=0 reads the file's own units";
        Warn({static_cast<std::int64_t>(*headerLine), WarningKind::Units, std::move(message)});
        if (unit.kind) m_survey.Declare(*unit.kind, NameOf(given));
    }
}

UnitSettingValues UnitSettingsOf(Plugin::IGroundBasedMIP& plugin) {
    // The plug-in saves what is in force; a writer that keeps the values is all it takes to read them.
    class CRecorder final : public Plugin::ISettingsWriter {
      public:
        void WriteInt(const platform::WChar* key, std::int32_t value) override {
            const std::string name = platform::ToUtf8(key);
            for (std::size_t k = 0; k < std::size(kUnitSettings); ++k) {
                if (kUnitSettings[k].key == name) values[k] = value;
            }
        }
        UnitSettingValues values{};
    } recorder;
    plugin.SaveSettings(&recorder);
    return recorder.values;
}

void CFileChecks::Warn(FileWarning warning) {
    ++m_counts.warnings;
    if (!warning.shown) ++m_counts.warningsNotShown;
    m_survey.Report(warning);
}

Plugin::IUnitConverterFactory* CFileChecks::GetUnitConverterFactory() {
    // The units in force are those of the first import; the others read the file in the same.
    if (m_attempts == 0) return m_survey.GetUnitConverterFactory();
    m_quietFactory->AddRef();
    return m_quietFactory.Get();
}

void CFileChecks::BeginFile(const platform::WChar* name) {
    if (m_attempts == 0) m_survey.BeginFile(name);
}

void CFileChecks::SetCurrentLine(std::int32_t index) {
    // Each pass starts at the first line again.
    if (index == 0 && m_attempt.anyLine) m_attempt.pass = ImportPass::Second;
    if (index >= 0) m_attempt.anyLine = true;
    m_attempt.line = index;
    m_survey.SetCurrentLine(index);
}

void CFileChecks::ReportError(const platform::WChar* text) {
    if (!m_attempt.anyLine && !m_attempt.progressed) {
        // Nothing was read: the file could not be opened. The module does not say why; the system does.
        std::string reason;
        try {
            reason = sys::WhyCannotRead(PathOf(m_current));
        } catch (const std::exception&) {
        }
        m_survey.Report(
            FileError{std::nullopt, platform::ToUtf8(text) + (reason.empty() ? "" : "; " + reason)});
        ++m_counts.errors;
        return;
    }
    if (m_attempt.line < 0) {
        // About the whole file: an import that follows tells again what still holds.
        if (m_keepGoing && !m_stopped && (m_attempt.error[0] || m_attempt.error[1])) return;
        ++m_counts.errors;
        m_survey.ReportError(text);
        return;
    }
    Gave();
    if (m_keepGoing) {
        Mistake(text);
        return;
    }
    ++m_counts.errors;
    m_survey.ReportError(text);
}

void CFileChecks::Mistake(const platform::WChar* text) {
    const bool second = m_attempt.pass == ImportPass::Second;
    // After a first pass cut short, the second reads with what the first did not: its mistakes
    // may be none, and are found again once the first pass is whole.
    if (second && m_attempt.error[0] && !m_stopped) return;
    m_attempt.error[second ? 1 : 0] = m_attempt.line;
    FileError error{m_attempt.line + 1, platform::ToUtf8(text), m_attempt.pass, !m_stopped};
    if (++m_counts.errors >= kMostMistakes && !m_stopped) {
        m_stopped = true;
        error.keptGoing = false;  // the module's pass ended here, as without --keep-going
    }
    m_survey.Report(error);
}

bool CFileChecks::Delivers() {
    if (!m_keepGoing) return true;
    if (m_attempt.pass == ImportPass::First) return m_attempt.line > m_delivered[0];
    // Stations wait until every point is in: a writer takes all points before the first station.
    if (m_attempt.error[0] && !m_stopped) return false;
    return m_attempt.line > m_delivered[1];
}

void CFileChecks::Gave() {
    if (m_attempt.line < 0) return;
    const auto line = static_cast<std::size_t>(m_attempt.line);
    if (line >= m_gave.size()) m_gave.resize(line + 1);
    m_gave[line] = true;
}

void CFileChecks::SetProgress(float percent) {
    m_attempt.progressed = true;
    m_survey.SetProgress(percent);
}

#define TS_FORWARD_RECORD(Method, Type)         \
    void CFileChecks::Method(Type value) {      \
        Gave();                                 \
        if (Delivers()) m_survey.Method(value); \
    }
TS_RECORD_CALLS(TS_FORWARD_RECORD)
#undef TS_FORWARD_RECORD

}  // namespace tsimport

// What tsimport adds to the module's reports: every mistake with --keep-going, and the warnings,
// with a module in miniature that reads as the real one does where it matters here: two passes,
// the first for "A" lines and the second for "C" and "D" lines, each ended by its first error.
#include "tsimport/host/FileChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/Utf8.h"
#include "tests/tsimport/SurveyEvents.h"
#include "tests/tsimport/TestFolder.h"
#include "tsimport/host/GuardedTarget.h"
#include "tsimport/host/SurveyTarget.h"
#include "tsimport/host/UnitCheck.h"
#include "tsimport/sys/System.h"

namespace {

namespace fs = std::filesystem;
using platform::FromUtf8;
using platform::ToUtf8;

// A line whose name holds "bad" fails after its record was begun, as a bad value does.
void ReadFile(const std::vector<std::string>& lines, Plugin::IGroundBasedImportTarget& target) {
    // The error in one pass does not cancel the other, so one reading can report up to two
    // mistakes, one for each pass.
    for (const bool first : {true, false}) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            target.SetCurrentLine(static_cast<std::int32_t>(i));
            const std::string& line = lines[i];
            // A key counts only with a comma after it and at least one character of name: "A,P1"
            // gives 'A', while "A,", "01NM x" and a blank line give ' ' and match neither pass.
            // The size check also keeps line[1] and substr(2) within the line.
            const char key = line.size() > 2 && line[1] == ',' ? line[0] : ' ';
            if (first ? key == 'A' : key == 'C' || key == 'D') {
                // The text lives only to the end of this block, so the pointers passed below are
                // good for the length of the call and no longer.
                const platform::WString name = FromUtf8(line.substr(2));
                if (key == 'A') target.AddPoint(name.c_str());
                if (key == 'C') target.AddStation(name.c_str());
                if (key == 'D') target.AddObservation(name.c_str());
                // The record has already been handed over here, which is why the tests expect
                // "P2bad" among the points as well as an error for its line.
                if (line.find("bad") != std::string::npos) {
                    target.ReportError(TS_TEXT("bad value"));
                    // Leaves the inner loop only: the second pass still starts again from the
                    // first line.
                    break;
                }
            }
            target.SetProgress(50);
        }
    }
    target.SetProgress(100);
}

// The names the module was handed, in order.
std::vector<std::string> g_opened;

// Follows whatever the enumerator says after each file, so names may be added while the import
// runs. The loop asks for the next one only when the current file has been read and its stream
// closed at the end of the body.
void Import(Plugin::IEnumerator<const platform::WChar*>& files, Plugin::IGroundBasedImportTarget& target) {
    for (files.Reset(); files.IsValid(); files.MoveNext()) {
        g_opened.push_back(ToUtf8(files.GetCurrent()));
        // Comes before the file is opened, so that "cannot open" is reported against a file that
        // has begun.
        target.BeginFile(files.GetCurrent());
        std::ifstream in(tsimport::sys::PathFromUtf8(ToUtf8(files.GetCurrent())));
        if (!in) {
            target.ReportError(TS_TEXT("cannot open"));
            continue;
        }
        std::vector<std::string> lines;
        // A last line without a LF is still taken, and a LF at the very end adds no empty line
        // after it.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        ReadFile(lines, target);
    }
}

// Keeps what the checks report so that a test can compare it after the import. It belongs to the
// fixture and nothing here empties it, so a test that imports more than once has to clear it
// between runs.
class CWarnings final : public tsimport::IImportObserver {
  public:
    void FileStarted(const tsimport::FileInfo&) override {}
    void ErrorReported(const tsimport::FileInfo&, const tsimport::FileError&) override {}
    void ProgressChanged(const tsimport::FileInfo&, float) override {}
    void WarningReported(const tsimport::FileInfo&, const tsimport::FileWarning& warning) override {
        // Warnings past the limit on what is shown arrive here as well, with the flag off: `all`
        // grows for each one, `shown` only for those flagged.
        shown += warning.shown ? 1 : 0;
        all.push_back(warning);
    }
    void FileSummed(const tsimport::FileInfo&, const tsimport::FileCounts& c) override {
        counts.push_back(c);
    }

    std::vector<tsimport::FileWarning> all;
    std::size_t shown = 0;
    std::vector<tsimport::FileCounts> counts;
};

class FileChecks : public ::testing::Test {
  protected:
    void SetUp() override { m_folder = tests::TestFolder("filechecks"); }
    void TearDown() override { fs::remove_all(m_folder); }

    // Imports `text` as survey.txt and returns the survey the writer was handed.
    tsimport::SurveyFile Run(const std::string& text, const tsimport::FileCheckOptions& options) {
        const fs::path path = m_folder / "survey.txt";
        // Binary mode keeps CR, LF and Ctrl-Z bytes just as the test wrote them. The unnamed
        // stream is closed at the end of this statement, so the text is on disk before the import
        // opens it.
        std::ofstream(path, std::ios::binary) << text;
        // Declared outside the block below because the checks hold on to it and must be gone
        // first; the import is ended only after that.
        tsimport::CSurveyTarget target(m_writer, tsimport::kWholeSurvey, &m_warnings);
        {
            tsimport::CFileChecks checks(target, {{"survey.txt", FromUtf8(tsimport::sys::PathToUtf8(path))}},
                                         options,
                                         [&](const platform::WString& opened, const std::string& shown) {
                                             // Ties the path of a copy to the name the user knows,
                                             // so that records read from it still land under
                                             // "survey.txt".
                                             target.ShowAs(opened, shown);
                                         });
            // The list is global and would otherwise still hold the names from an earlier run.
            g_opened.clear();
            // One object plays both parts: as the target it sees where a reading ended, and as the
            // enumerator it can then offer a further name to read.
            Import(checks, checks);
        }
        target.EndImport();
        return m_writer.survey.files.at(0);
    }

    // Records with a `target` member are observations and come out as the target, "@" and the
    // index of their station, or "-" without one: "T4bad@1" was taken from the second station.
    // Other records give their name alone.
    static std::vector<std::string> Names(const auto& records) {
        std::vector<std::string> names;
        for (const auto& record : records) {
            if constexpr (requires { record.target; }) {
                names.push_back(record.target + "@" +
                                (record.station ? std::to_string(*record.station) : "-"));
            } else {
                names.push_back(record.name);
            }
        }
        return names;
    }

    fs::path m_folder;
    tests::CSurveyRecorder m_writer;
    CWarnings m_warnings;
};

using Texts = std::vector<std::string>;
constexpr const char* kThreeMistakes =
    "A,P1\nA,P2bad\nA,P3\nC,S1\nD,T1\nD,T2bad\nD,T3\nC,S2\nD,T4bad\nD,T5\nA,P4\n";

TEST_F(FileChecks, WithoutKeepGoingEachPassEndsAtItsFirstMistake) {
    const auto file = Run(kThreeMistakes, {});
    EXPECT_EQ(Names(file.points), (Texts{"P1", "P2bad"}));
    EXPECT_EQ(Names(file.stations), (Texts{"S1"}));
    EXPECT_EQ(Names(file.observations), (Texts{"T1@0", "T2bad@0"}));
    ASSERT_EQ(file.errors.size(), 2u);
    EXPECT_EQ(file.errors[0].line, 2);
    EXPECT_EQ(file.errors[1].line, 6);
    EXPECT_FALSE(file.errors[0].keptGoing || file.errors[1].keptGoing);
    EXPECT_TRUE(m_warnings.counts.empty());
}

TEST_F(FileChecks, KeepGoingReadsEveryRecordOnceWithTheFilesLineNumbers) {
    const auto file = Run(kThreeMistakes, {.keepGoing = true});
    EXPECT_EQ(file.name, "survey.txt");
    EXPECT_EQ(Names(file.points), (Texts{"P1", "P2bad", "P3", "P4"}));
    EXPECT_EQ(Names(file.stations), (Texts{"S1", "S2"}));
    EXPECT_EQ(Names(file.observations), (Texts{"T1@0", "T2bad@0", "T3@0", "T4bad@1", "T5@1"}));
    std::vector<std::int64_t> lines;
    for (const auto& error : file.errors) {
        lines.push_back(*error.line);
        EXPECT_TRUE(error.keptGoing);
    }
    EXPECT_EQ(lines, (std::vector<std::int64_t>{2, 6, 9}));
    // Every point reached the writer before the first station, and the copies are gone.
    EXPECT_EQ(m_writer.calls.find('P', m_writer.calls.find('S')), std::string::npos) << m_writer.calls;
    ASSERT_EQ(g_opened.size(), 4u);  // the file, then a copy after each reading that ended early
    // Starts at 1 because the first name is the survey itself, which stays until TearDown.
    for (std::size_t i = 1; i < g_opened.size(); ++i) {
        EXPECT_FALSE(fs::exists(tsimport::sys::PathFromUtf8(g_opened[i]))) << g_opened[i];
    }
    ASSERT_EQ(m_warnings.counts.size(), 1u);
    EXPECT_EQ(m_warnings.counts[0].errors, 3u);
}

TEST_F(FileChecks, KeepGoingGivesUpAfterAHundredMistakes) {
    std::string text;
    // Twenty lines more than the limit, each a mistake, so the points end at P100bad and the last
    // twenty are not read.
    for (int i = 1; i <= 120; ++i) text += "A,P" + std::to_string(i) + "bad\n";
    text += "C,S1\n";
    const auto file = Run(text, {.keepGoing = true});
    // The one extra error is the closing notice, which belongs to no line.
    ASSERT_EQ(file.errors.size(), tsimport::kMostMistakes + 1);
    EXPECT_EQ(file.errors[99].line, 100);
    EXPECT_FALSE(file.errors[99].keptGoing);  // its pass ended there
    EXPECT_EQ(file.errors.back().line, std::nullopt);
    EXPECT_NE(file.errors.back().message.find("stopped after 100 mistakes"), std::string::npos);
    EXPECT_EQ(file.points.size(), 100u);
    // The stations are read all the same, as without the option.
    EXPECT_EQ(Names(file.stations), (Texts{"S1"}));
}

TEST_F(FileChecks, LinesThatGaveNothingAndUnitsThatDisagree) {
    std::string text = "01NM x\n03NM 21212\nF,nothing for the host\n\n \t\nA,P1\n";
    for (int i = 0; i < 12; ++i) text += "x,P\n";
    tsimport::FileCheckOptions options;
    options.settings = {4, 0, 2, 1, 1};  // degrees against gons; mmHg and Celsius agree; NEH against ENH
    Run(text, options);
    ASSERT_EQ(m_warnings.all.size(), 14u);
    EXPECT_EQ(m_warnings.all[0].line, 2);
    EXPECT_EQ(m_warnings.all[0].message,
              "the file gives angles in gons; they were read in decimal degrees (AngleUnit=4); --set "
              "AngleUnit=0 reads the file's own units");
    EXPECT_NE(m_warnings.all[1].message.find("coordinates in east-north-height order"), std::string::npos);
    EXPECT_EQ(m_warnings.all[2].line, 7);
    EXPECT_EQ(m_warnings.all[2].message, "not a record (key \"x\"); skipped");
    // Both unit warnings are shown, but only ten of the twelve about skipped lines; the other two
    // are still counted.
    EXPECT_EQ(m_warnings.shown, 2u + 10u);
    ASSERT_EQ(m_warnings.counts.size(), 1u);
    EXPECT_EQ(m_warnings.counts[0].warnings, 14u);
    EXPECT_EQ(m_warnings.counts[0].warningsNotShown, 2u);
}

TEST(PluginPressureUnit, MillibarsAndPsiFromTheSettingsOrTheHeaderAsFarAsItIsRead) {
    using tsimport::Unit;
    using tsimport::UnitSource;
    struct Case {
        const char* what;
        tsimport::UnitSettingValues settings;
        const char* digits;
        // Empty where no answer is expected, in which case `source` is not compared.
        std::optional<Unit> unit;
        UnitSource source;
    };
    // The third setting is the pressure: 5 is psi and 4 millibars, and either wins over the
    // header. A 1 gives no answer even when the header says psi, while 0 or 9 leaves it to the
    // header's third digit. That digit counts only if the distance before it is understood:
    // "19511" fails at its 9 unless the second setting fixes the distance.
    const Case cases[] = {
        {"psi set", {4, 0, 5, 0, 0}, "", Unit::PoundsPerSquareInch, UnitSource::Settings},
        {"millibars set, the header says kPa",
         {4, 0, 4, 0, 0},
         "41111",
         Unit::Millibars,
         UnitSource::Settings},
        {"kPa set, the header says psi", {4, 0, 1, 0, 0}, "41511", std::nullopt, UnitSource::Settings},
        {"psi from the header", {0, 0, 0, 0, 0}, "41511", Unit::PoundsPerSquareInch, UnitSource::FileHeader},
        {"millibars from the header", {0, 0, 0, 0, 0}, "33411", Unit::Millibars, UnitSource::FileHeader},
        {"a setting that is no choice", {4, 0, 9, 0, 0}, "41411", Unit::Millibars, UnitSource::FileHeader},
        {"the header stops at its distance", {0, 0, 0, 0, 0}, "19511", std::nullopt, UnitSource::FileHeader},
        {"a distance the settings fix",
         {0, 1, 0, 0, 0},
         "19511",
         Unit::PoundsPerSquareInch,
         UnitSource::FileHeader},
        {"a header of four digits", {0, 0, 0, 0, 0}, "4151", std::nullopt, UnitSource::FileHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = tsimport::PluginPressureUnit(c.digits, c.settings);
        // An ASSERT, because the lines below read both values; after it, either both are there or
        // neither is.
        ASSERT_EQ(got.has_value(), c.unit.has_value());
        if (!got) continue;
        EXPECT_EQ(got->unit, *c.unit);
        EXPECT_EQ(got->source, c.source);
    }
    EXPECT_EQ(tsimport::NameOf(Unit::Millibars), "mbar");
    EXPECT_EQ(tsimport::NameOf(Unit::PoundsPerSquareInch), "psi");
}

TEST_F(FileChecks, BytesThatEndTheTextOrALineForTheModule) {
    struct Case {
        const char* name;
        // A std::string because some texts hold NUL bytes; those are built with an explicit
        // length, as a plain literal would end at the first NUL.
        std::string text;
        std::vector<std::string> warnings;  // "LINE: MESSAGE"
    };
    const std::string cut = "A,P1\nA,P2";
    const Case cases[] = {
        {"Ctrl-Z before more bytes",
         cut + "\x1A\nA,P3\n",
         {"2: a Ctrl-Z byte (0x1A) at column 5 ends the text: nothing after it was read"}},
        {"Ctrl-Z as the last byte", "A,P1\n\x1A", {}},
        {"CR-only line ends",
         "A,P1\rA,P2\rA,P3\r",
         {"1: a CR byte (0x0D) at column 5 ends a line without a LF: the lines that end so are read as one "
          "with the next"}},
        {"CR LF and a last CR", "A,P1\r\nA,P2\r", {}},
        {"NUL bytes",
         cut + std::string("\0x\nA,P3\nA,P4\0\n", 13),
         {"2: a NUL byte (0x00) at column 5 ends the line: the rest of it was not read (and on 1 more "
          "line)"}},
        // Lines are looked at eight bytes at a time: past the first eight, and in the last few.
        {"a NUL far into a line",
         "A,P1,1000.000,2000.00" + std::string("\0,3\n", 4),
         {"1: a NUL byte (0x00) at column 22 ends the line: the rest of it was not read"}},
        {"a lone CR far into a line",
         "A,P1,1000.000,2000.00\r,3000.000,4\n",
         {"1: a CR byte (0x0D) at column 22 ends a line without a LF: the lines that end so are read as one "
          "with the next"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share the fixture's observer, so the warnings of the case before must go
        // first.
        m_warnings.all.clear();
        Run(c.text, {.encodingGiven = true});
        std::vector<std::string> warnings;
        for (const auto& warning : m_warnings.all) {
            EXPECT_EQ(warning.kind, tsimport::WarningKind::Unread);
            warnings.push_back(std::to_string(warning.line.value_or(0)) + ": " + warning.message);
        }
        // Compares the whole list, so a case with no expected warnings also proves that ordinary
        // line ends and a closing Ctrl-Z raise none.
        EXPECT_EQ(warnings, c.warnings);
    }
}

// A module is code behind a binary interface: what the host's enumerator throws must not reach it.
// The names end at the failure, and it comes out once the import has returned.
TEST(GuardedNames, KeepWhatTheHostsEnumeratorThrows) {
    class CThrowingNames final : public Plugin::IEnumerator<const platform::WChar*> {
      public:
        bool IsValid() override { return m_index < 3; }
        void MoveNext() override {
            // The index has moved to 2 before the throw, so IsValid here would still say true. The
            // loop can end only because the guard stops asking after a failure.
            if (++m_index == 2) throw std::bad_alloc();
        }
        const platform::WChar* GetCurrent() override { return TS_TEXT("survey.txt"); }
        void Reset() override { m_index = 0; }

      private:
        int m_index = 0;
    } names;
    tests::CSurveyRecorder writer;
    tsimport::CSurveyTarget survey(writer, tsimport::kWholeSurvey, nullptr);
    tsimport::CGuardedTarget target(survey);
    // Given the target as well, so that a failure among the names is kept there, where Failed and
    // Rethrow find it.
    tsimport::CGuardedNames guarded(names, target);
    int files = 0;
    // As a module written in C would: an exception here would end the process.
    const auto import = [&]() noexcept {
        for (guarded.Reset(); guarded.IsValid(); guarded.MoveNext()) {
            target.BeginFile(guarded.GetCurrent());
            ++files;
        }
    };
    import();
    // Index 0 and index 1 each gave a file; the step to index 2 failed.
    EXPECT_EQ(files, 2);
    EXPECT_TRUE(target.Failed());
    // Called outside the noexcept function, where the exception can be thrown again without ending
    // the process.
    EXPECT_THROW(target.Rethrow(), std::bad_alloc);
}

}  // namespace

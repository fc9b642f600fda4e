// The file driver: reading, decoding, passes, progress and the file-level reports.
#include <gtest/gtest.h>

#include <algorithm>

#include "import/ImportFile.h"
#include "platform/SystemError.h"
#include "tests/import/ImportTestSupport.h"

namespace {

using import_test::FromFile;
using import_test::ImportTest;
using import_test::Lines;

TEST_F(ImportTest, WorkedExampleWithDefaultSettings) {
    const Lines expected = {
        // The context fixes the angle unit from the settings.
        "GetUnitConverterFactory",
        "CreateAngleConverter 3",
        "Release factory",
        // First pass: the header fills the other four slots, skipping the angle position.
        "SetCurrentLine 0",
        "GetUnitConverterFactory",
        "CreateDistanceConverter 0",
        "Release factory",
        "GetUnitConverterFactory",
        "CreatePressureConverter 1",
        "Release factory",
        "GetUnitConverterFactory",
        "CreateTemperatureConverter 0",
        "Release factory",
        "SetProgress 8.333333",
        "SetCurrentLine 1",
        "Convert temperature(0) 20",
        "SetProgress 16.666666",
        "SetCurrentLine 2",
        "Convert pressure(1) 101.3",
        "SetProgress 25",
        "SetCurrentLine 3",
        "AddPoint P1",
        "Convert distance(0) 100",
        "SetN 100",
        "Convert distance(0) 200",
        "SetE 200",
        "Convert distance(0) 50",
        "SetZ 50",
        "SetProgress 33.333332",
        "SetCurrentLine 4",
        "SetProgress 41.666668",
        "SetCurrentLine 5",
        "SetProgress 50",
        // Second pass.
        "SetCurrentLine 0",
        "SetProgress 58.333332",
        "SetCurrentLine 1",
        "SetProgress 66.666664",
        "SetCurrentLine 2",
        "SetProgress 75",
        "SetCurrentLine 3",
        "SetProgress 83.333336",
        "SetCurrentLine 4",
        "AddStation S1",
        "SetPressure 101.3",
        "SetTemperature 20",
        "Convert distance(0) 0",
        "SetN 0",
        "Convert distance(0) 0",
        "SetE 0",
        "Convert distance(0) 0",
        "SetZ 0",
        "Convert distance(0) 1.5",
        "SetInstrumentHeight 1.5",
        "SetProgress 91.666664",
        "SetCurrentLine 5",
        "AddObservation P1",
        "SetCode K",
        "Convert angle(3) 10.3",
        "SetFirstAngle 10.3",
        "Convert angle(3) 90",
        "SetSecondAngle 90",
        "Convert distance(0) 25.5",
        "SetFirstDistance 25.5",
        "Convert distance(0) 1.7",
        "SetSecondDistance 1.7",
        "SetProgress 100",
        // After both passes; the context then releases its converters.
        "SetProgress 100",
        "Release temperature(0)",
        "Release pressure(1)",
        "Release distance(0)",
        "Release angle(3)",
    };
    EXPECT_EQ(
        Import(
            "03NM 11111\n04NM 20\n05NM 101.3\nA,P1,100,200,50\nC,S1,,0,0,0,1.5\nD,P1,K,10.3,90,25.5,1.7\n"),
        expected);
}

TEST_F(ImportTest, ProgressIsComputedInSinglePrecision) {
    EXPECT_EQ(
        Only(Import("F\nF\nF\n"), {"SetProgress"}),
        (Lines{"SetProgress 16.666666", "SetProgress 33.333332", "SetProgress 50", "SetProgress 66.666664",
               "SetProgress 83.333336", "SetProgress 100", "SetProgress 100"}));
    EXPECT_EQ(Only(Import("F"), {"SetProgress"}),
              (Lines{"SetProgress 50", "SetProgress 100", "SetProgress 100"}));
}

// Keeps only the largest progress value of each pass; a recorded transcript of a million lines
// would cost more than the test.
class CProgressTarget : public Plugin::IGroundBasedImportTarget {
  public:
    float largest[2] = {0, 0};  // first pass, second pass
    float last = 0;
    bool fell = false;

    Plugin::IUnitConverterFactory* GetUnitConverterFactory() override { return nullptr; }
    void SetCurrentLine(std::int32_t index) override {
        if (index == 0) ++m_passes;
    }
    void SetProgress(float percent) override {
        fell = fell || percent < last;
        last = percent;
        if (m_passes >= 1 && m_passes <= 2) largest[m_passes - 1] = std::max(largest[m_passes - 1], percent);
    }
    void BeginFile(const platform::WChar*) override {}
    void ReportError(const platform::WChar*) override {}
    void AddPoint(const platform::WChar*) override {}
    void SetN(double) override {}
    void SetE(double) override {}
    void SetZ(double) override {}
    void SetCode(const platform::WChar*) override {}
    void AddStation(const platform::WChar*) override {}
    void SetInstrumentHeight(double) override {}
    void AddObservation(const platform::WChar*) override {}
    void SetPressure(double) override {}
    void SetTemperature(double) override {}
    void SetFirstAngle(double) override {}
    void SetSecondAngle(double) override {}
    void SetFirstDistance(double) override {}
    void SetSecondDistance(double) override {}

  private:
    int m_passes = 0;
};

// Regression: at 671,091 lines the single-precision progress rounded to 50.0000038 at the end of
// the first pass and 100.00001 at the end of the second.
TEST_F(ImportTest, ProgressNeverPassesTheBoundOfItsPass) {
    CProgressTarget progress;
    ImportFile(platform::FromUtf8(WriteFile(std::string(671091, '\n'))).c_str(), &progress, FromFile());
    EXPECT_EQ(progress.largest[0], 50.0f);
    EXPECT_EQ(progress.largest[1], 100.0f);
    EXPECT_FALSE(progress.fell);
}

// A line index must fit the target's 32-bit integer; the limit is lowered here to three lines.
TEST_F(ImportTest, FileOfMoreLinesThanAnIndexCanAddressIsNotImported) {
    const auto importWithLimit = [&](const std::string& bytes) {
        transcript.lines.clear();
        ImportFile(platform::FromUtf8(WriteFile(bytes)).c_str(), &target, UnitSettings{}, 3);
        return transcript.lines;
    };
    EXPECT_EQ(importWithLimit("F\nF\nF\nF\n"), (Lines{"ReportError Не удается открыть файл"}));
    EXPECT_EQ(importWithLimit("F\nF\nF\nF"), (Lines{"ReportError Не удается открыть файл"}));
    EXPECT_EQ(Only(importWithLimit("F\nF\nF\n"), {"SetCurrentLine", "ReportError"}),
              (Lines{"SetCurrentLine 0", "SetCurrentLine 1", "SetCurrentLine 2", "SetCurrentLine 0",
                     "SetCurrentLine 1", "SetCurrentLine 2"}));
}

TEST_F(ImportTest, EmptyFileIsInAnUnknownFormat) {
    EXPECT_EQ(Import("", FromFile()), (Lines{"SetProgress 100", "SetCurrentLine -1",
                                             "ReportError Файл содержит данные в неизвестном формате"}));
}

TEST_F(ImportTest, FileThatCannotBeOpenedGetsOneReport) {
    ImportPath(testing::TempDir() + "/no such file.txt");
    EXPECT_EQ(transcript.lines, (Lines{"ReportError Не удается открыть файл"}));
    ImportPath(testing::TempDir());  // a directory is no file to read
    EXPECT_EQ(transcript.lines, (Lines{"ReportError Не удается открыть файл"}));
#ifdef __linux__
    // Regression: a file whose reading fails (here at once: the start of the process's memory is
    // not mapped) was taken as ending there, and reported as in an unknown format.
    ImportPath("/proc/self/mem");
    EXPECT_EQ(transcript.lines, (Lines{"ReportError Не удается открыть файл"}));
#endif
}

TEST_F(ImportTest, TextModeLineRules) {
    const auto points = [&](const std::string& bytes) {
        return Only(Import(bytes, FromFile()), {"AddPoint"});
    };
    // CR LF reads as LF; a lone CR stays in the line (and is trimmed off the comma field).
    EXPECT_EQ(points("A,P1\r\nA,P2\r\n"), points("A,P1\nA,P2\n"));
    EXPECT_EQ(points("A,P1\rA,P2\n"), (Lines{"AddPoint P1\rA"}));
    // A final LF makes no empty last line; a last line without LF is still read.
    EXPECT_EQ(Only(Import("F\n"), {"SetCurrentLine"}), (Lines{"SetCurrentLine 0", "SetCurrentLine 0"}));
    EXPECT_EQ(points("A,P1\nA,P2"), (Lines{"AddPoint P1", "AddPoint P2"}));
    // Ctrl-Z ends the text; NUL ends its line.
    EXPECT_EQ(points("A,P1\nA,P2\x1A\nA,P3\n"), (Lines{"AddPoint P1", "AddPoint P2"}));
    EXPECT_EQ(points(std::string("A,P1\0junk,more\nA,P2\n", 20)), (Lines{"AddPoint P1", "AddPoint P2"}));
    EXPECT_EQ(Only(Import("\x1A"
                          "A,P1\n"),
                   {"ReportError"}),
              (Lines{"ReportError Файл содержит данные в неизвестном формате"}));
}

TEST_F(ImportTest, LinesDecodeFromCodePage1251) {
    // "Пункт" and "ёЁ" in code page 1251; 0x98 is undefined there and maps to U+0098.
    EXPECT_EQ(Only(Import("A,\xCF\xF3\xED\xEA\xF2\nA,\xB8\xA8\x98\n", FromFile()), {"AddPoint"}),
              (Lines{"AddPoint Пункт", "AddPoint ёЁ\xC2\x98"}));
}

TEST_F(ImportTest, ParseErrorEndsOnlyItsPass) {
    // Line 2 fails in the first pass: no progress for it, no later line; the second pass runs in full.
    const Lines lines = Import("F\nF\nA\nF\nF\nF\nF\nF\nF\nF\n", FromFile());
    const Lines expectedStart = {"SetCurrentLine 0", "SetProgress 5",
                                 "SetCurrentLine 1", "SetProgress 10",
                                 "SetCurrentLine 2", "ReportError Некорректная строка описания точки",
                                 "SetCurrentLine 0", "SetProgress 55"};
    ASSERT_GE(lines.size(), expectedStart.size());
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + expectedStart.size()), expectedStart);
    EXPECT_EQ(Only(lines, {"SetCurrentLine"}).size(), 3u + 10u);
    EXPECT_EQ(lines.back(), "SetProgress 100");
}

TEST_F(ImportTest, FailingOnlyRecordStillLeavesTheFileUnrecognized) {
    EXPECT_EQ(Only(Import("A\n"), {"ReportError", "SetCurrentLine -1"}),
              (Lines{"ReportError Некорректная строка описания точки", "SetCurrentLine -1",
                     "ReportError Файл содержит данные в неизвестном формате"}));
}

TEST_F(ImportTest, ExceptionFromTheTargetLeavesTheImportWithEveryReferenceReleased) {
    // Thrown while the context is built, while a header installs units, and in the second pass.
    for (const char* failing : {"GetUnitConverterFactory", "SetCurrentLine 1", "AddStation S1"}) {
        SCOPED_TRACE(failing);
        int calls = 0;
        target.onCall = [&](const std::string& line) {
            if (line == failing && ++calls == 2) throw std::runtime_error("host failure");
        };
        EXPECT_THROW(
            Import("03NM 11111\n05NM 1\nC,S0\nC,S1\nC,S1\n",
                   UnitSettings{
                       .AngleUnit = 4, .DistUnit = 0, .PressureUnit = 0, .TempUnit = 1, .CoordOrder = 0}),
            std::runtime_error);
    }
    // The fixture's ledger checks that every factory and converter was released exactly once.
}

TEST_F(ImportTest, NullFactoryInstallsNothing) {
    target.nullFactory = true;
    const Lines lines = Import(
        "03NM 11111\nA,P1\nD,P1\n",
        UnitSettings{.AngleUnit = 1, .DistUnit = 1, .PressureUnit = 1, .TempUnit = 1, .CoordOrder = 1});
    EXPECT_EQ(Only(lines, {"ReportError", "Create"}),
              (Lines{"ReportError Не заданы единицы измерения расстояний"}));
}

}  // namespace

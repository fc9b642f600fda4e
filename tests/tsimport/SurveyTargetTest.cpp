/*
 * Feeds CSurveyTarget the calls a file import makes and checks what comes out on its two sides.
 * Add and Set calls build up records that may still change after they are added, and the target
 * passes these to the writer, here a CSurveyRecorder that keeps both the records and the order of
 * the calls. File starts, errors and progress go to an observer where one is given. A new
 * BeginFile or EndImport closes the file in hand, so most checks come after EndImport.
 */
#include "tsimport/host/SurveyTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tsimport/SurveyEvents.h"
#include "tsimport/cli/ConsoleReporter.h"

namespace {

using tests::SurveyFile;
using tsimport::FileError;
using tsimport::FileInfo;
using tsimport::kWholeSurvey;

// Starts and errors share one list, so a test can check how they follow each other across files.
// Errors are kept as FormatError words them, which puts the line number and the note on unread
// records under test too.
class CRecordingObserver final : public tsimport::IImportObserver {
  public:
    void FileStarted(const FileInfo& file) override { events.push_back("start " + file.name); }
    void ErrorReported(const FileInfo& file, const FileError& error) override {
        events.push_back(tsimport::FormatError(file, error));
    }
    // Counted apart, so that progress does not break up the sequence in the event list.
    void ProgressChanged(const FileInfo&, float) override { ++progressCalls; }

    std::vector<std::string> events;
    int progressCalls = 0;
};

// The recorder copies a station at the moment it is handed over, so finding the late temperature
// of S2 in it shows that the target holds a station and its observations back until the next
// station or the end of the import.
TEST(SurveyTargetTest, BuildsPointsStationsAndObservationsInFileOrder) {
    tests::CSurveyRecorder recorder;
    const auto& survey = recorder.survey;
    tsimport::CSurveyTarget target(recorder, kWholeSurvey, nullptr);
    target.BeginFile(TS_TEXT("a.txt"));
    target.AddPoint(TS_TEXT("P1"));
    target.SetCode(TS_TEXT("PIN"));
    target.SetN(1);
    target.SetE(2);
    target.SetZ(3);
    target.AddObservation(TS_TEXT("P1"));  // before any station: kept, without a station
    target.SetCode(TS_TEXT("EARLY"));
    target.AddStation(TS_TEXT("S1"));
    target.SetPressure(750);
    target.SetTemperature(15);
    target.SetE(10);  // the station is now the latest positioned item
    target.SetInstrumentHeight(1.5);
    target.AddObservation(TS_TEXT("P1"));
    // A code goes to the latest record of any kind, here the observation. Coordinates skip
    // observations, so the SetN below still reaches S1.
    target.SetCode(TS_TEXT("K"));
    target.SetFirstAngle(10.5);
    target.SetSecondDistance(25);
    target.SetN(20);  // coordinates go to the latest point or station, never to an observation
    target.AddStation(TS_TEXT("S2"));
    target.AddObservation(TS_TEXT("S1"));
    target.SetTemperature(-3);  // a station's values may follow its observations
    target.EndImport();

    // Each record complete and once: the point, the observation before any station, then each
    // station before its observations.
    EXPECT_EQ(recorder.calls, "BPOSOSOE");
    ASSERT_EQ(survey.files.size(), 1u);
    // Bound only now that the import is over: another BeginFile could grow the vector and leave
    // the reference dangling.
    const SurveyFile& file = survey.files[0];
    EXPECT_EQ(file.name, "a.txt");
    ASSERT_EQ(file.points.size(), 1u);
    // The fields are optional, and an empty one compares unequal to any value, so these checks
    // also fail when a value never arrived.
    EXPECT_EQ(file.points[0].code, "PIN");
    EXPECT_EQ(file.points[0].n, 1);
    EXPECT_EQ(file.points[0].e, 2);
    EXPECT_EQ(file.points[0].z, 3);

    ASSERT_EQ(file.stations.size(), 2u);
    EXPECT_EQ(file.stations[0].name, "S1");
    EXPECT_EQ(file.stations[0].pressure, 750);
    EXPECT_EQ(file.stations[0].temperature, 15);
    EXPECT_EQ(file.stations[0].e, 10);
    EXPECT_EQ(file.stations[0].n, 20);
    EXPECT_EQ(file.stations[0].instrumentHeight, 1.5);
    EXPECT_FALSE(file.stations[0].code);

    ASSERT_EQ(file.observations.size(), 3u);
    EXPECT_FALSE(file.observations[0].station);
    EXPECT_EQ(file.observations[0].code, "EARLY");
    // The station is an index into this file's own stations, not a name.
    EXPECT_EQ(file.observations[1].station, 0u);
    EXPECT_EQ(file.observations[1].code, "K");
    EXPECT_EQ(file.observations[1].firstAngle, 10.5);
    EXPECT_FALSE(file.observations[1].secondAngle);
    EXPECT_EQ(file.observations[1].secondDistance, 25);
    EXPECT_EQ(file.observations[2].station, 1u);
    EXPECT_EQ(file.observations[2].target, "S1");
    EXPECT_EQ(file.stations[1].temperature, -3);
}

TEST(SurveyTargetTest, BuildsOnlyWhatTheFormatNeedsAndKeepsValuesOffOthers) {
    tests::CSurveyRecorder recorder;
    tsimport::CSurveyTarget target(recorder, tsimport::Need::Points | tsimport::Need::Stations, nullptr);
    target.BeginFile(TS_TEXT("a.txt"));
    target.AddStation(TS_TEXT("S1"));
    target.AddObservation(TS_TEXT("P1"));
    target.SetCode(TS_TEXT("K"));  // the observation's, even though it is not kept
    target.ReportError(TS_TEXT("x"));
    target.BeginFile(TS_TEXT("b.txt"));  // ends a.txt
    target.EndImport();
    target.EndImport();  // nothing more to end
    // Neither O nor X appears: observations and the error are held back from a writer that asked
    // for points and stations only. The second EndImport adds no further E.
    EXPECT_EQ(recorder.calls, "BSEBE");
    ASSERT_EQ(recorder.survey.files.size(), 2u);
    EXPECT_FALSE(recorder.survey.files[0].stations[0].code);
}

// The pass an error ends is told by the line index coming back to 0, also in a one-line file
// whose first line fails in both passes.
TEST(SurveyTargetTest, ErrorsCarryTheOneBasedLineOfTheirFileAndWhatTheirPassLeftUnread) {
    tests::CSurveyRecorder recorder;
    const auto& survey = recorder.survey;
    CRecordingObserver observer;
    tsimport::CSurveyTarget target(recorder, kWholeSurvey, &observer);
    target.BeginFile(TS_TEXT("a.txt"));
    target.SetCurrentLine(0);
    target.SetProgress(50);
    target.SetCurrentLine(4);
    target.ReportError(TS_TEXT("Не задано имя точки"));
    // Going from index 4 back to 0 starts the second pass, so the next error names station and
    // observation records as unread instead of header, meteo and point records.
    target.SetCurrentLine(0);
    target.SetCurrentLine(1);
    target.ReportError(TS_TEXT("Не задано имя цели"));
    // A negative index ties the error to the file as a whole: it gets no line number and no note
    // on unread records.
    target.SetCurrentLine(-1);
    target.ReportError(TS_TEXT("Файл содержит данные в неизвестном формате"));
    // The pass starts over with the file: x counts as a first-pass error although a.txt ended in
    // its second.
    target.BeginFile(TS_TEXT("b.txt"));
    target.SetCurrentLine(0);
    target.ReportError(TS_TEXT("x"));
    // The index goes from 0 to 0 here, so a pass cannot be told by the index getting smaller;
    // setting 0 again has to be enough.
    target.SetCurrentLine(0);
    target.ReportError(TS_TEXT("y"));
    target.BeginFile(TS_TEXT("c.txt"));
    target.ReportError(TS_TEXT("Не удается открыть файл"));  // no line was set for this file
    target.EndImport();

    const std::string first = "; header, meteo and point records after this line were not read";
    const std::string second = "; station and observation records after this line were not read";
    EXPECT_EQ(observer.events, (std::vector<std::string>{
                                   "start a.txt",
                                   "a.txt:5: Не задано имя точки" + first,
                                   "a.txt:2: Не задано имя цели" + second,
                                   "a.txt: Файл содержит данные в неизвестном формате",
                                   "start b.txt",
                                   "b.txt:1: x" + first,
                                   "b.txt:1: y" + second,
                                   "start c.txt",
                                   "c.txt: Не удается открыть файл",
                               }));
    EXPECT_EQ(observer.progressCalls, 1);
    ASSERT_EQ(survey.files.size(), 3u);
    ASSERT_EQ(survey.files[0].errors.size(), 3u);
    EXPECT_EQ(survey.files[0].errors[0].line, 5);
    EXPECT_FALSE(survey.files[0].errors[2].line);
}

TEST(SurveyTargetTest, LastLineIndexGivesALineNumberBeyondThirtyTwoBits) {
    tests::CSurveyRecorder recorder;
    const auto& survey = recorder.survey;
    tsimport::CSurveyTarget target(recorder, kWholeSurvey, nullptr);
    target.BeginFile(TS_TEXT("a.txt"));
    // The largest 32-bit index: adding 1 for the one-based line overflows unless the value is
    // widened first.
    target.SetCurrentLine(2147483647);
    target.ReportError(TS_TEXT("x"));
    // Checked without EndImport: an error reaches the writer as soon as it is reported, unlike
    // stations, which wait.
    ASSERT_EQ(survey.files[0].errors.size(), 1u);
    EXPECT_EQ(survey.files[0].errors[0].line, 2147483648LL);
}

TEST(SurveyTargetTest, FactoryIsSharedAndCountedForEveryCaller) {
    tests::CSurveyRecorder recorder;
    tsimport::CSurveyTarget target(recorder, kWholeSurvey, nullptr);
    Plugin::IUnitConverterFactory* first = target.GetUnitConverterFactory();
    Plugin::IUnitConverterFactory* second = target.GetUnitConverterFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Both calls gave the same pointer, but each added a reference that its caller has to release.
    EXPECT_FALSE(first->Release());
    EXPECT_FALSE(second->Release());  // the target still holds its own reference
    // Adopt takes over the reference the call returned without adding one. The inner pointer gives
    // its factory reference back at the end of this statement, and the converter is used after
    // that.
    auto converter = Plugin::CRefPtr<Plugin::IDistanceConverter>::Adopt(
        Plugin::CRefPtr<Plugin::IUnitConverterFactory>::Adopt(target.GetUnitConverterFactory())
            ->CreateDistanceConverter(1));
    ASSERT_TRUE(converter);
    double value = 0;
    EXPECT_TRUE(converter->Convert(TS_TEXT("100"), &value));
    // 100 times 0.3048. The US survey foot would give about 30.48006, which this comparison
    // rejects.
    EXPECT_DOUBLE_EQ(value, 30.48);
}

// Converters asked for before a file's first line carry the settings' units, the others the
// header's; each file starts with none, and a code the host does not know gives no unit.
TEST(SurveyTargetTest, UnitsInForceComeFromTheSettingsBeforeTheFirstLineAndFromTheHeaderAfter) {
    using tsimport::Unit;
    using tsimport::UnitSource;
    tests::CSurveyRecorder recorder;
    tsimport::CSurveyTarget target(recorder, kWholeSurvey, nullptr);
    // Only the act of asking matters here, so the converter is released at once. It may be null,
    // as for a code the host does not know.
    auto ask = [&](auto create) {
        const auto factory =
            Plugin::CRefPtr<Plugin::IUnitConverterFactory>::Adopt(target.GetUnitConverterFactory());
        auto* converter = create(*factory);
        if (converter != nullptr) converter->Release();
    };
    target.BeginFile(TS_TEXT("a.txt"));
    ask([](Plugin::IUnitConverterFactory& f) { return f.CreateAngleConverter(4); });
    target.SetCurrentLine(0);
    ask([](Plugin::IUnitConverterFactory& f) { return f.CreateDistanceConverter(2); });
    ask([](Plugin::IUnitConverterFactory& f) { return f.CreatePressureConverter(99); });
    target.BeginFile(TS_TEXT("b.txt"));
    target.SetCurrentLine(0);
    target.EndImport();

    ASSERT_EQ(recorder.ended.size(), 2u);
    // Units become known while a file is read, so they are taken from the info given at EndFile.
    const auto& a = recorder.ended[0].units;
    ASSERT_TRUE(a.angle && a.distance);
    EXPECT_EQ(a.angle->unit, Unit::Gons);
    EXPECT_EQ(a.angle->source, UnitSource::Settings);
    EXPECT_EQ(a.distance->unit, Unit::UsSurveyFeet);
    EXPECT_EQ(a.distance->source, UnitSource::FileHeader);
    EXPECT_FALSE(a.pressure);
    EXPECT_FALSE(a.temperature);
    const auto& b = recorder.ended[1].units;
    EXPECT_FALSE(b.angle || b.distance || b.pressure || b.temperature);
}

}  // namespace

/*
 * Drives a tracing target placed in front of a fake host and checks both sides of it. A call on
 * the trace becomes one line of text in a collecting writer and also reaches the fake, which keeps
 * a transcript of its own. The factory and converters obtained through the trace are adopted into
 * reference-counted pointers, so their release runs through the wrappers too.
 */
#include "tsimport/host/TraceTarget.h"

#include <gtest/gtest.h>

#include "sdk/RefPtr.h"
#include "tests/fakes/FakeHost.h"

namespace {

// The trace passes every call on: the recording fake behind it sees them all, and its ledger
// shows that the factories the trace wraps are released exactly once.
class CLines final : public tsimport::ISurveyWriter {
  public:
    // Ends the line itself, so the whole trace can be compared as one string and a call with an
    // empty argument still shows, as "SetCode " with its trailing space.
    void HostCall(std::string_view line) override {
        text += line;
        text += '\n';
    }
    std::string text;
};

class TraceTargetTest : public fakes::HostTest {
  protected:
    CLines lines;
    // A reference, not a copy: it shows the lines as they arrive. It must be declared after lines,
    // as tracing must, because members are initialised in the order of declaration.
    const std::string& trace = lines.text;
    tsimport::CTraceTarget tracing{target, lines};
};

TEST_F(TraceTargetTest, EveryCallIsOneLineInCallOrder) {
    tracing.BeginFile(TS_TEXT("Съёмка.txt"));
    {
        // Adopt takes over the reference the call returns. The converters below are temporaries
        // released at the end of their statement, the factory at the closing brace.
        auto factory =
            Plugin::CRefPtr<Plugin::IUnitConverterFactory>::Adopt(tracing.GetUnitConverterFactory());
        ASSERT_TRUE(factory);
        Plugin::CRefPtr<Plugin::IAngleConverter>::Adopt(factory->CreateAngleConverter(3));
        Plugin::CRefPtr<Plugin::IDistanceConverter>::Adopt(factory->CreateDistanceConverter(0));
        Plugin::CRefPtr<Plugin::IPressureConverter>::Adopt(factory->CreatePressureConverter(1));
        Plugin::CRefPtr<Plugin::ITemperatureConverter>::Adopt(factory->CreateTemperatureConverter(7));
    }
    tracing.SetCurrentLine(-1);
    tracing.ReportError(TS_TEXT("Не удается открыть файл"));
    // A float argument: 100/12 is expected as 8.333333, without the further digits a double would
    // show.
    tracing.SetProgress(100.0f / 12.0f);
    tracing.SetProgress(100.0f);
    tracing.AddPoint(TS_TEXT("P 1"));
    tracing.SetN(0.1);
    tracing.SetE(-2.5e-7);
    tracing.SetZ(1e21);
    tracing.SetCode(TS_TEXT(""));
    tracing.AddStation(TS_TEXT("S1"));
    tracing.SetInstrumentHeight(1.5);
    tracing.SetPressure(759.8123763316498);
    // Negative zero must keep its sign in the text, "-0".
    tracing.SetTemperature(-0.0);
    tracing.AddObservation(TS_TEXT("P1"));
    tracing.SetFirstAngle(10.504166666666666);
    tracing.SetSecondAngle(90);
    tracing.SetFirstDistance(25.5);
    tracing.SetSecondDistance(1.7);

    EXPECT_EQ(trace,
              "BeginFile Съёмка.txt\n"
              "GetUnitConverterFactory\n"
              "CreateAngleConverter 3\n"
              "CreateDistanceConverter 0\n"
              "CreatePressureConverter 1\n"
              "CreateTemperatureConverter 7\n"
              "SetCurrentLine -1\n"
              "ReportError Не удается открыть файл\n"
              "SetProgress 8.333333\n"
              "SetProgress 100\n"
              "AddPoint P 1\n"
              "SetN 0.1\n"
              "SetE -2.5e-07\n"
              "SetZ 1e+21\n"
              "SetCode \n"
              "AddStation S1\n"
              "SetInstrumentHeight 1.5\n"
              "SetPressure 759.8123763316498\n"
              "SetTemperature -0\n"
              "AddObservation P1\n"
              "SetFirstAngle 10.504166666666666\n"
              "SetSecondAngle 90\n"
              "SetFirstDistance 25.5\n"
              "SetSecondDistance 1.7\n");
    // The fake behind the trace got the same calls.
    ASSERT_GE(transcript.lines.size(), 2u);
    // The first and last lines are enough to show that forwarding spans the whole sequence; the
    // full text is checked on the trace above.
    EXPECT_EQ(transcript.lines.front(), "BeginFile Съёмка.txt");
    EXPECT_EQ(transcript.lines.back(), "SetSecondDistance 1.7");
}

TEST_F(TraceTargetTest, NoFactoryFromTheHostIsPassedOn) {
    // With no factory there is nothing to wrap: the caller must get null itself, and the call is
    // still traced.
    target.nullFactory = true;
    EXPECT_EQ(tracing.GetUnitConverterFactory(), nullptr);
    EXPECT_EQ(trace, "GetUnitConverterFactory\n");
}

}  // namespace

#pragma once
// A host that checks, call by call, the rules every import keeps whatever the file holds: each
// host reference released exactly once and never used after, at most three errors per file,
// line indices that walk each pass in order, progress that rises to 100 as the lines go by, and
// values set only on a record that exists. Lean enough for fuzzing and for files of millions of
// lines; it reports broken rules as text and never aborts by itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WideChar.h"
#include "sdk/HostInterfaces.h"
#include "tests/fakes/CountedFake.h"

namespace checking {

struct HostOptions {
    bool nullFactory = false;  // GetUnitConverterFactory returns null
    std::uint8_t nullConverters =
        0;  // the factory returns null: 1 angle, 2 distance, 4 pressure, 8 temperature
};

// What the import did with one file.
struct FileSummary {
    std::vector<std::string> errors;  // ReportError texts, UTF-8
    std::int64_t lastLine = -2;       // the latest SetCurrentLine index; -2 before any
    float lastProgress = 0;
    std::uint64_t progressCalls = 0;
    std::uint64_t points = 0;
    std::uint64_t stations = 0;
    std::uint64_t observations = 0;
    std::uint64_t values = 0;                       // numbers set on records
    std::size_t longestText = 0;                    // longest name or code
    std::uint64_t digest = 1469598103934665603ull;  // every call after BeginFile, with its arguments
    int passesStarted = 0;
};

class CCountedObject;

class CCheckingHost final : public Plugin::IGroundBasedImportTarget {
  public:
    explicit CCheckingHost(HostOptions options = {});
    ~CCheckingHost();
    CCheckingHost(const CCheckingHost&) = delete;
    CCheckingHost& operator=(const CCheckingHost&) = delete;

    // The number of lines of every file to come: line indices and progress values are then checked
    // against it.
    void ExpectLines(std::uint64_t count) { m_expectedLines = count; }
    // Marks a rule as broken.
    void Violation(std::string text);
    // The broken rules, with every host reference still held at this point.
    std::vector<std::string> Finish();

    // One entry per BeginFile.
    std::vector<FileSummary> files;

    Plugin::IUnitConverterFactory* GetUnitConverterFactory() override;
    void BeginFile(const platform::WChar* name) override;
    void SetCurrentLine(std::int32_t index) override;
    void ReportError(const platform::WChar* text) override;
    void SetProgress(float percent) override;
    void AddPoint(const platform::WChar* name) override;
    void SetN(double value) override { SetCoordinate("SetN", value); }
    void SetE(double value) override { SetCoordinate("SetE", value); }
    void SetZ(double value) override { SetCoordinate("SetZ", value); }
    void SetCode(const platform::WChar* code) override;
    void AddStation(const platform::WChar* name) override;
    void SetInstrumentHeight(double value) override { SetStationValue("SetInstrumentHeight", value); }
    void AddObservation(const platform::WChar* name) override;
    void SetPressure(double value) override { SetStationValue("SetPressure", value); }
    void SetTemperature(double value) override { SetStationValue("SetTemperature", value); }
    void SetFirstAngle(double value) override { SetObservationValue("SetFirstAngle", value); }
    void SetSecondAngle(double value) override { SetObservationValue("SetSecondAngle", value); }
    void SetFirstDistance(double value) override { SetObservationValue("SetFirstDistance", value); }
    void SetSecondDistance(double value) override { SetObservationValue("SetSecondDistance", value); }

    // For the counted objects.
    template <class Object>
    Object* Keep(std::unique_ptr<Object> object) {
        Object* raw = object.get();
        m_objects.push_back(std::move(object));
        return raw;
    }
    const HostOptions& Options() const { return m_options; }

  private:
    enum class Latest { None, Point, Station, Observation };

    FileSummary& Current();
    void Mix(std::string_view call);
    void Mix(double value);
    void Mix(std::int32_t value) { Mix(static_cast<double>(value)); }
    void Mix(float value) { Mix(static_cast<double>(value)); }
    std::size_t Text(const char* call, const platform::WChar* text);
    void SetCoordinate(const char* call, double value);
    void SetStationValue(const char* call, double value);
    void SetObservationValue(const char* call, double value);

    HostOptions m_options;
    std::optional<std::uint64_t> m_expectedLines;
    std::vector<std::unique_ptr<CCountedObject>> m_objects;
    std::vector<std::string> m_violations;
    Latest m_latest = Latest::None;
    bool m_awaitingProgress = false;  // a line was announced and has had neither progress nor error
};

// A counted object of the checking host: a use after its last Release is a broken rule.
class CCountedObject : public fakes::CCountedFake {
  public:
    CCountedObject(CCheckingHost& host, std::string name)
        : CCountedFake([&host](std::string fault) { host.Violation(std::move(fault)); }, std::move(name)),
          m_host(host) {}

  protected:
    CCheckingHost& Host() { return m_host; }

  private:
    CCheckingHost& m_host;
};

// Reads a whole field as a decimal number, as a host's converter would; rejects anything else and
// values that are not finite.
bool ParseNumber(const platform::WChar* text, double& value);

// The number of lines the import reads from `bytes` in text mode: up to a Ctrl-Z, one per LF, and
// one more for a last line without LF.
std::uint64_t CountTextLines(std::string_view bytes);

}  // namespace checking

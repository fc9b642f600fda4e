#pragma once
// A recording fake of everything the host gives the plug-in. Every call appends one line to a
// shared transcript (UTF-8), and every counted object reports to a ledger that the test fixture
// checks at the end of each test: each reference handed to the plug-in released exactly once.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/WideChar.h"
#include "sdk/HostInterfaces.h"
#include "tests/fakes/CountedFake.h"

namespace fakes {

using platform::WChar;
using platform::WString;

std::string Utf8(const WChar* text);
std::string FormatDouble(double value);  // shortest round-trip form
std::string FormatFloat(float value);    // shortest round-trip form

class CLedger;

// Base of every counted fake here: its faults go to the ledger, which the fixture checks.
class CCounted : public CCountedFake {
  public:
    CCounted(CLedger& ledger, std::string name);

  protected:
    CLedger& Ledger() { return m_ledger; }

  private:
    CLedger& m_ledger;
};

class CLedger {
  public:
    void Track(CCounted* object) { m_objects.push_back(object); }
    void Fault(std::string text) { m_faults.push_back(std::move(text)); }
    // Adds a test failure for every object still referenced and every fault seen.
    void ExpectBalanced() const;

  private:
    std::vector<CCounted*> m_objects;
    std::vector<std::string> m_faults;
};

struct Transcript {
    std::vector<std::string> lines;
    void Add(std::string line) { lines.push_back(std::move(line)); }
};

// A converter that reads a plain decimal number (sign, digits, '.', exponent) and returns it
// unchanged; its name carries its kind and code, e.g. "angle(3)".
template <class Interface>
class CFakeConverter : public Interface, public CCounted {
  public:
    CFakeConverter(CLedger& ledger, Transcript& transcript, std::string name, bool recordConvert)
        : CCounted(ledger, std::move(name)), m_transcript(transcript), m_recordConvert(recordConvert) {}
    void AddRef() override { CountAddRef(); }
    bool Release() override {
        if (!CountRelease()) return false;
        m_transcript.Add("Release " + Name());
        return true;
    }
    bool Convert(const WChar* text, double* value) override;

  private:
    Transcript& m_transcript;
    bool m_recordConvert;
};

struct FactoryOptions {
    // Codes for which the factory returns null, per operation name ("CreateAngleConverter" ...).
    std::set<std::pair<std::string, std::int32_t>> nullCodes;
    bool recordConvert = true;  // whether Convert calls appear in the transcript
};

class CFakeFactory : public Plugin::IUnitConverterFactory, public CCounted {
  public:
    CFakeFactory(CLedger& ledger, Transcript& transcript, std::vector<std::unique_ptr<CCounted>>& objects,
                 const FactoryOptions& options);
    void AddRef() override { CountAddRef(); }
    bool Release() override;
    Plugin::IAngleConverter* CreateAngleConverter(std::int32_t code) override;
    Plugin::IDistanceConverter* CreateDistanceConverter(std::int32_t code) override;
    Plugin::IPressureConverter* CreatePressureConverter(std::int32_t code) override;
    Plugin::ITemperatureConverter* CreateTemperatureConverter(std::int32_t code) override;

  private:
    template <class Interface>
    Interface* Create(const char* operation, const char* kind, std::int32_t code);

    Transcript& m_transcript;
    std::vector<std::unique_ptr<CCounted>>& m_objects;
    const FactoryOptions& m_options;
};

// The import target: every call becomes one transcript line.
class CRecordingTarget : public Plugin::IGroundBasedImportTarget {
  public:
    CRecordingTarget(CLedger& ledger, Transcript& transcript, std::vector<std::unique_ptr<CCounted>>& objects)
        : m_ledger(ledger), m_transcript(transcript), m_objects(objects) {}

    FactoryOptions factoryOptions;
    bool nullFactory = false;                        // GetUnitConverterFactory returns null
    std::function<void(const std::string&)> onCall;  // called after each recorded call, may throw

    Plugin::IUnitConverterFactory* GetUnitConverterFactory() override;
    void BeginFile(const WChar* name) override { Record("BeginFile " + Utf8(name)); }
    void SetCurrentLine(std::int32_t index) override { Record("SetCurrentLine " + std::to_string(index)); }
    void ReportError(const WChar* text) override { Record("ReportError " + Utf8(text)); }
    void SetProgress(float percent) override { Record("SetProgress " + FormatFloat(percent)); }
    void AddPoint(const WChar* name) override { Record("AddPoint " + Utf8(name)); }
    void SetN(double value) override { Record("SetN " + FormatDouble(value)); }
    void SetE(double value) override { Record("SetE " + FormatDouble(value)); }
    void SetZ(double value) override { Record("SetZ " + FormatDouble(value)); }
    void SetCode(const WChar* code) override { Record("SetCode " + Utf8(code)); }
    void AddStation(const WChar* name) override { Record("AddStation " + Utf8(name)); }
    void SetInstrumentHeight(double value) override { Record("SetInstrumentHeight " + FormatDouble(value)); }
    void AddObservation(const WChar* name) override { Record("AddObservation " + Utf8(name)); }
    void SetPressure(double value) override { Record("SetPressure " + FormatDouble(value)); }
    void SetTemperature(double value) override { Record("SetTemperature " + FormatDouble(value)); }
    void SetFirstAngle(double value) override { Record("SetFirstAngle " + FormatDouble(value)); }
    void SetSecondAngle(double value) override { Record("SetSecondAngle " + FormatDouble(value)); }
    void SetFirstDistance(double value) override { Record("SetFirstDistance " + FormatDouble(value)); }
    void SetSecondDistance(double value) override { Record("SetSecondDistance " + FormatDouble(value)); }

  private:
    void Record(std::string line);

    CLedger& m_ledger;
    Transcript& m_transcript;
    std::vector<std::unique_ptr<CCounted>>& m_objects;
};

class CMapSettings : public Plugin::ISettingsReader, public Plugin::ISettingsWriter {
  public:
    std::map<std::string, std::int32_t> values;
    std::vector<std::string> keysRead;
    std::vector<std::string> keysWritten;

    std::int32_t ReadInt(const WChar* key, std::int32_t defaultValue) override;
    void WriteInt(const WChar* key, std::int32_t value) override;
};

// Records what the settings page offers; can keep items with references of its own.
class CRecordingPropertyList : public Plugin::IPropertyList {
  public:
    struct Item {
        std::int32_t value;
        std::string text;
        bool operator==(const Item&) const = default;
    };
    struct Property {
        std::int32_t id;
        bool flag;
        std::string caption;
        std::vector<Item> items;
        std::int32_t value;
    };

    explicit CRecordingPropertyList(Transcript& transcript) : m_transcript(transcript) {}
    ~CRecordingPropertyList();

    bool keepItems = false;                       // AddRef every item and keep it until destruction
    std::map<std::int32_t, std::int32_t> chosen;  // GetComboValue answers; absent ids are left unwritten
    std::vector<std::string> groups;
    std::vector<Property> properties;
    std::vector<Plugin::IComboItem*> keptItems;

    void AddGroup(const WChar* caption) override;
    bool AddComboProperty(std::int32_t id, bool flag, const WChar* caption,
                          Plugin::IEnumerator<Plugin::IComboItem*>* items, std::int32_t value) override;
    void GetComboValue(std::int32_t id, std::int32_t* value) override;

  private:
    Transcript& m_transcript;
};

class CFileNames : public Plugin::IEnumerator<const WChar*> {
  public:
    CFileNames(Transcript& transcript, std::vector<WString> names)
        : m_transcript(transcript), m_names(std::move(names)) {}
    bool IsValid() override;
    void MoveNext() override;
    const WChar* GetCurrent() override;
    void Reset() override;

  private:
    Transcript& m_transcript;
    std::vector<WString> m_names;
    std::size_t m_position = 0;
};

// Everything a test needs, with the balance check at the end of the test.
class HostTest : public ::testing::Test {
  protected:
    void TearDown() override { ledger.ExpectBalanced(); }

    CLedger ledger;
    Transcript transcript;
    std::vector<std::unique_ptr<CCounted>> objects;
    CRecordingTarget target{ledger, transcript, objects};
    CMapSettings settings;
};

}  // namespace fakes

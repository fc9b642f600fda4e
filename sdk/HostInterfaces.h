#pragma once
// Objects that the host owns and the plug-in calls. Operations occupy fixed vtable positions;
// positions the plug-in never calls are declared as placeholders so that the others keep theirs.
#include <cstdint>

#include "platform/WideChar.h"
#include "sdk/Interfaces.h"

namespace Plugin {

using platform::WChar;

// All converters share one shape: wide text in, double out; false when the text is no value.
class IAngleConverter : public IRefCounted {
  public:
    virtual bool Convert(const WChar* text, double* value) = 0;  // 2: true when *value holds the number
  protected:
    ~IAngleConverter() = default;
};

class IDistanceConverter : public IRefCounted {
  public:
    virtual bool Convert(const WChar* text, double* value) = 0;  // 2: true when *value holds the number
  protected:
    ~IDistanceConverter() = default;
};

class IPressureConverter : public IRefCounted {
  public:
    virtual bool Convert(const WChar* text, double* value) = 0;  // 2: true when *value holds the number
  protected:
    ~IPressureConverter() = default;
};

class ITemperatureConverter : public IRefCounted {
  public:
    virtual bool Convert(const WChar* text, double* value) = 0;  // 2: true when *value holds the number
  protected:
    ~ITemperatureConverter() = default;
};

// Each create call returns a converter carrying one reference for the caller, or null.
class IUnitConverterFactory : public IRefCounted {
  public:
    virtual IAngleConverter* CreateAngleConverter(std::int32_t code) = 0;              // 2
    virtual IDistanceConverter* CreateDistanceConverter(std::int32_t code) = 0;        // 3
    virtual IPressureConverter* CreatePressureConverter(std::int32_t code) = 0;        // 4
    virtual ITemperatureConverter* CreateTemperatureConverter(std::int32_t code) = 0;  // 5
  protected:
    ~IUnitConverterFactory() = default;
};

// Receives the survey of the imported files. Strings are valid only during the call.
class IGroundBasedImportTarget {
  public:
    virtual IUnitConverterFactory* GetUnitConverterFactory() = 0;  // 0: one reference for the caller
    virtual void BeginFile(const WChar* name) = 0;                 // 1
    virtual void SetCurrentLine(std::int32_t index) = 0;       // 2: zero-based; -1 for file-level messages
    virtual void Unused3() {}                                  // 3
    virtual void Unused4() {}                                  // 4
    virtual void ReportError(const WChar* text) = 0;           // 5
    virtual void SetProgress(float percent) = 0;               // 6
    virtual void Unused7() {}                                  // 7
    virtual void AddPoint(const WChar* name) = 0;              // 8
    virtual void SetN(double value) = 0;                       // 9: latest point or station
    virtual void SetE(double value) = 0;                       // 10
    virtual void SetZ(double value) = 0;                       // 11
    virtual void Unused12() {}                                 // 12
    virtual void Unused13() {}                                 // 13
    virtual void Unused14() {}                                 // 14
    virtual void Unused15() {}                                 // 15
    virtual void SetCode(const WChar* code) = 0;               // 16: latest point, station or observation
    virtual void AddStation(const WChar* name) = 0;            // 17
    virtual void Unused18() {}                                 // 18
    virtual void Unused19() {}                                 // 19
    virtual void Unused20() {}                                 // 20
    virtual void SetInstrumentHeight(double value) = 0;        // 21
    virtual void Unused22() {}                                 // 22
    virtual void Unused23() {}                                 // 23
    virtual void AddObservation(const WChar* targetName) = 0;  // 24
    virtual void SetPressure(double value) = 0;                // 25: latest station
    virtual void SetTemperature(double value) = 0;             // 26: latest station
    virtual void Unused27() {}                                 // 27
    virtual void SetFirstAngle(double value) = 0;              // 28: latest observation
    virtual void SetSecondAngle(double value) = 0;             // 29
    virtual void SetFirstDistance(double value) = 0;           // 30
    virtual void SetSecondDistance(double value) = 0;          // 31
  protected:
    ~IGroundBasedImportTarget() = default;
};

class ISettingsReader {
  public:
    virtual void Unused0() {}  // 0
    virtual std::int32_t ReadInt(const WChar* key,
                                 std::int32_t defaultValue) = 0;  // 1: stored value or default
  protected:
    ~ISettingsReader() = default;
};

class ISettingsWriter {
  public:
    virtual void Unused0() {}                                         // 0
    virtual void WriteInt(const WChar* key, std::int32_t value) = 0;  // 1
  protected:
    ~ISettingsWriter() = default;
};

// The host's property list that the settings page fills.
class IPropertyList {
  public:
    virtual void AddGroup(const WChar* caption) = 0;  // 0: caption of the properties that follow
    virtual void Unused1() {}                         // 1
    // 2: `items` and the plug-in's references on them live only during the call; a host that
    // keeps an item takes its own reference.
    virtual bool AddComboProperty(std::int32_t id, bool flag, const WChar* caption,
                                  IEnumerator<IComboItem*>* items, std::int32_t value) = 0;
    virtual void Unused3() {}                                              // 3
    virtual void Unused4() {}                                              // 4
    virtual void Unused5() {}                                              // 5
    virtual void GetComboValue(std::int32_t id, std::int32_t* value) = 0;  // 6: the chosen item's value
  protected:
    ~IPropertyList() = default;
};

}  // namespace Plugin

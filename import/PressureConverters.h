#pragma once
// Pressure converters of the plug-in's own: psi, and millibars on top of the host's kilopascals.
#include "sdk/HostInterfaces.h"
#include "sdk/RefCounted.h"
#include "sdk/RefPtr.h"

// Reads a decimal number as a classic-locale stream would (also inf and nan) and gives
// millimetres of mercury.
class CPSIPressureConverter : public Plugin::CRefCountedImpl<Plugin::IPressureConverter, 0> {
  public:
    static constexpr double kMmHgPerPsi = 51.715;
    // False for anything but one whole number; *value is then left untouched.
    bool Convert(const platform::WChar* text, double* value) override;
};

// The host has no millibar converter: its kilopascal converter, scaled by a tenth.
class CMillibarPressureConverter : public Plugin::CRefCountedImpl<Plugin::IPressureConverter, 0> {
  public:
    explicit CMillibarPressureConverter(Plugin::CRefPtr<Plugin::IPressureConverter> kilopascals)
        : m_kilopascals(std::move(kilopascals)) {}
    bool Convert(const platform::WChar* text, double* value) override;

  private:
    Plugin::CRefPtr<Plugin::IPressureConverter> m_kilopascals;
};

// The number in `text` by the rules of CPSIPressureConverter, without the unit factor.
bool ParseClassicNumber(platform::WStringView text, double& value);

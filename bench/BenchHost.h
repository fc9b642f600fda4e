#pragma once
// A host for the benchmark: a target that keeps nothing, and converters that really parse their
// numbers but do as little else as a host could.
#include <cstdint>
#include <vector>

#include "platform/WideChar.h"
#include "sdk/HostInterfaces.h"

namespace bench {

// Reads a whole field as a decimal number; false for anything else or a value out of range.
bool ParseField(const platform::WChar* text, double& value);

class CNullTarget : public Plugin::IGroundBasedImportTarget {
  public:
    std::uint64_t errors = 0;
    std::uint64_t records = 0;  // points, stations and observations
    std::uint64_t values = 0;   // numbers set on them

    Plugin::IUnitConverterFactory* GetUnitConverterFactory() override;
    void BeginFile(const platform::WChar*) override {}
    void SetCurrentLine(std::int32_t) override {}
    void ReportError(const platform::WChar*) override { ++errors; }
    void SetProgress(float) override {}
    void AddPoint(const platform::WChar*) override { ++records; }
    void SetN(double) override { ++values; }
    void SetE(double) override { ++values; }
    void SetZ(double) override { ++values; }
    void SetCode(const platform::WChar*) override {}
    void AddStation(const platform::WChar*) override { ++records; }
    void SetInstrumentHeight(double) override { ++values; }
    void AddObservation(const platform::WChar*) override { ++records; }
    void SetPressure(double) override { ++values; }
    void SetTemperature(double) override { ++values; }
    void SetFirstAngle(double) override { ++values; }
    void SetSecondAngle(double) override { ++values; }
    void SetFirstDistance(double) override { ++values; }
    void SetSecondDistance(double) override { ++values; }
};

}  // namespace bench

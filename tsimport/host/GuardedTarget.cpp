#include "tsimport/host/GuardedTarget.h"

namespace tsimport {

Plugin::IUnitConverterFactory* CGuardedTarget::GetUnitConverterFactory() {
    Plugin::IUnitConverterFactory* factory = nullptr;
    Guard([&] { factory = m_inner.GetUnitConverterFactory(); });
    return factory;
}

void CGuardedTarget::BeginFile(const platform::WChar* name) {
    Guard([&] { m_inner.BeginFile(name); });
}

void CGuardedTarget::SetCurrentLine(std::int32_t index) {
    Guard([&] { m_inner.SetCurrentLine(index); });
}

void CGuardedTarget::ReportError(const platform::WChar* text) {
    Guard([&] { m_inner.ReportError(text); });
}

void CGuardedTarget::SetProgress(float percent) {
    Guard([&] { m_inner.SetProgress(percent); });
}

void CGuardedTarget::AddPoint(const platform::WChar* name) {
    Guard([&] { m_inner.AddPoint(name); });
}

void CGuardedTarget::SetN(double value) {
    Guard([&] { m_inner.SetN(value); });
}

void CGuardedTarget::SetE(double value) {
    Guard([&] { m_inner.SetE(value); });
}

void CGuardedTarget::SetZ(double value) {
    Guard([&] { m_inner.SetZ(value); });
}

void CGuardedTarget::SetCode(const platform::WChar* code) {
    Guard([&] { m_inner.SetCode(code); });
}

void CGuardedTarget::AddStation(const platform::WChar* name) {
    Guard([&] { m_inner.AddStation(name); });
}

void CGuardedTarget::SetInstrumentHeight(double value) {
    Guard([&] { m_inner.SetInstrumentHeight(value); });
}

void CGuardedTarget::AddObservation(const platform::WChar* targetName) {
    Guard([&] { m_inner.AddObservation(targetName); });
}

void CGuardedTarget::SetPressure(double value) {
    Guard([&] { m_inner.SetPressure(value); });
}

void CGuardedTarget::SetTemperature(double value) {
    Guard([&] { m_inner.SetTemperature(value); });
}

void CGuardedTarget::SetFirstAngle(double value) {
    Guard([&] { m_inner.SetFirstAngle(value); });
}

void CGuardedTarget::SetSecondAngle(double value) {
    Guard([&] { m_inner.SetSecondAngle(value); });
}

void CGuardedTarget::SetFirstDistance(double value) {
    Guard([&] { m_inner.SetFirstDistance(value); });
}

void CGuardedTarget::SetSecondDistance(double value) {
    Guard([&] { m_inner.SetSecondDistance(value); });
}

}  // namespace tsimport

#pragma once
// Stands between the plug-in and the host's target. The plug-in is a module behind a binary
// interface that a host written in C could use as well: no exception of ours may cross into it.
// The first failure of the target or of the file names (memory that ran out, an interruption) is
// kept, every later call is ignored, the file names end, and the import returns; Rethrow then
// raises the failure here.
#include <exception>

#include "sdk/HostInterfaces.h"
#include "sdk/Interfaces.h"

namespace tsimport {

class CGuardedTarget final : public Plugin::IGroundBasedImportTarget {
  public:
    explicit CGuardedTarget(Plugin::IGroundBasedImportTarget& inner) : m_inner(inner) {}

    bool Failed() const { return m_failure != nullptr; }
    // Keeps `failure` if none came before, and ends the import.
    void Keep(std::exception_ptr failure) {
        if (!m_failure) m_failure = std::move(failure);
    }
    // Raises the kept failure, if there is one.
    void Rethrow() const {
        if (m_failure) std::rethrow_exception(m_failure);
    }

    Plugin::IUnitConverterFactory* GetUnitConverterFactory() override;
    void BeginFile(const platform::WChar* name) override;
    void SetCurrentLine(std::int32_t index) override;
    void ReportError(const platform::WChar* text) override;
    void SetProgress(float percent) override;
    void AddPoint(const platform::WChar* name) override;
    void SetN(double value) override;
    void SetE(double value) override;
    void SetZ(double value) override;
    void SetCode(const platform::WChar* code) override;
    void AddStation(const platform::WChar* name) override;
    void SetInstrumentHeight(double value) override;
    void AddObservation(const platform::WChar* targetName) override;
    void SetPressure(double value) override;
    void SetTemperature(double value) override;
    void SetFirstAngle(double value) override;
    void SetSecondAngle(double value) override;
    void SetFirstDistance(double value) override;
    void SetSecondDistance(double value) override;

  private:
    template <class Call>
    void Guard(Call&& call) noexcept {
        if (m_failure) return;
        try {
            call();
        } catch (...) {
            m_failure = std::current_exception();
        }
    }

    Plugin::IGroundBasedImportTarget& m_inner;
    std::exception_ptr m_failure;
};

// The file names for the plug-in, which end once the target or the names have failed; what the
// names throw is kept by the target, as its own failures are.
class CGuardedNames final : public Plugin::IEnumerator<const platform::WChar*> {
  public:
    CGuardedNames(Plugin::IEnumerator<const platform::WChar*>& inner, CGuardedTarget& target)
        : m_inner(inner), m_target(target) {}

    bool IsValid() override {
        bool valid = false;
        Guard([&] { valid = m_inner.IsValid(); });
        return valid;
    }
    void MoveNext() override {
        Guard([&] { m_inner.MoveNext(); });
    }
    const platform::WChar* GetCurrent() override {
        // Never null: the plug-in opens what it is given, and a failed list names no file.
        static constexpr platform::WChar kNone[1] = {};
        const platform::WChar* current = kNone;
        Guard([&] { current = m_inner.GetCurrent(); });
        return current;
    }
    void Reset() override {
        Guard([&] { m_inner.Reset(); });
    }

  private:
    template <class Call>
    void Guard(Call&& call) noexcept {
        if (m_target.Failed()) return;
        try {
            call();
        } catch (...) {
            m_target.Keep(std::current_exception());
        }
    }

    Plugin::IEnumerator<const platform::WChar*>& m_inner;
    CGuardedTarget& m_target;
};

}  // namespace tsimport

#pragma once
// The counting that both fake hosts share. A fake starts with the one reference it is handed out
// with; its owner keeps the memory, so a use after the last Release is reported as a fault
// instead of crashing.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace fakes {

class CCountedFake {
  public:
    using FaultSink = std::function<void(std::string)>;

    CCountedFake(FaultSink fault, std::string name) : m_fault(std::move(fault)), m_name(std::move(name)) {}
    virtual ~CCountedFake() = default;
    std::int32_t Count() const { return m_count; }
    const std::string& Name() const { return m_name; }
    // Reports a use while no reference is held.
    void CheckAlive(const char* operation) {
        if (m_count <= 0) m_fault(m_name + ": " + operation + " after its last Release");
    }

  protected:
    void CountAddRef() {
        CheckAlive("AddRef");
        ++m_count;
    }
    // True when this Release took the last reference.
    bool CountRelease() {
        CheckAlive("Release");
        if (m_count <= 0) return false;
        return --m_count == 0;
    }

  private:
    FaultSink m_fault;
    std::string m_name;
    std::int32_t m_count = 1;
};

}  // namespace fakes

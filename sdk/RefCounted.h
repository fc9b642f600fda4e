#pragma once
// Reference counting for the plug-in's own objects. An object starts at count 0; whoever hands it
// out takes the first reference with AddRef, and the last Release deletes it.
#include <atomic>
#include <cstdint>

namespace Plugin {
namespace Detail {

// Flag 1: atomic count, for objects that any thread may count. Flag 0: plain count.
template <int Flag>
class CRefCountedBase;

template <>
class CRefCountedBase<1> {
  protected:
    void Increment() noexcept { m_count.fetch_add(1, std::memory_order_relaxed); }
    std::int32_t DecrementReturnPrevious() noexcept {
        return m_count.fetch_sub(1, std::memory_order_acq_rel);
    }

  private:
    std::atomic<std::int32_t> m_count{0};
};

template <>
class CRefCountedBase<0> {
  protected:
    void Increment() noexcept { ++m_count; }
    std::int32_t DecrementReturnPrevious() noexcept { return m_count--; }

  private:
    std::int32_t m_count = 0;
};

}  // namespace Detail

// Implements AddRef and Release of `Interface`; the object's address is the interface's.
template <class Interface, int Flag>
class CRefCountedImpl : public Interface, public Detail::CRefCountedBase<Flag> {
  public:
    void AddRef() override { this->Increment(); }

    bool Release() override {
        if (this->DecrementReturnPrevious() != 1) return false;
        delete this;
        return true;
    }

    // Follows every operation of the interface, so their positions stay as declared.
    virtual ~CRefCountedImpl() = default;
};

template <class Interface>
class CPluginImpl : public CRefCountedImpl<Interface, 1> {};

}  // namespace Plugin

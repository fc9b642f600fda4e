#pragma once
// Holds one reference on a counted object (a host object, a converter or one of ours) and
// releases it exactly once.
#include <utility>

namespace Plugin {

template <class T>
class CRefPtr {
public:
    CRefPtr() noexcept = default;

    // Takes over a reference that `p` already carries: no AddRef.
    static CRefPtr Adopt(T* p) noexcept {
        CRefPtr result;
        result.m_p = p;
        return result;
    }
    // Takes a new reference on `p`: AddRef.
    static CRefPtr Share(T* p) noexcept {
        if (p != nullptr) p->AddRef();
        return Adopt(p);
    }

    // Copying adds a reference.
    CRefPtr(const CRefPtr& other) noexcept : m_p(other.m_p) {
        if (m_p != nullptr) m_p->AddRef();
    }
    // Moving transfers the reference; the count is untouched.
    CRefPtr(CRefPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    // Takes the new reference before releasing the old one.
    CRefPtr& operator=(CRefPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    // Releases the reference held.
    ~CRefPtr() {
        if (m_p != nullptr) m_p->Release();
    }

    // Releases the reference held, if any.
    void Reset() noexcept { CRefPtr().swap(*this); }
    void swap(CRefPtr& other) noexcept { std::swap(m_p, other.m_p); }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // Gives the reference to the caller; the handle is empty afterwards.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(m_p, nullptr); }

private:
    T* m_p = nullptr;
};

}  // namespace Plugin

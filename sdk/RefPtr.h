#pragma once
// Holds one reference on a counted object (a host object, a converter or one of ours) and
// releases it exactly once.
#include <memory>
#include <type_traits>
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
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CRefPtr(CRefPtr<U>&& other) noexcept : m_p(other.Detach()) {}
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
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // Gives the reference to the caller; the handle is empty afterwards.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(m_p, nullptr); }

  private:
    T* m_p = nullptr;
};

// A new counted object of ours, with its first reference in the handle.
template <class Object, class... Args>
CRefPtr<Object> MakeRefCounted(Args&&... args) {
    auto object = std::make_unique<Object>(std::forward<Args>(args)...);
    object->AddRef();
    return CRefPtr<Object>::Adopt(object.release());
}

}  // namespace Plugin

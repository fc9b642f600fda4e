#pragma once
// Arrays for the engine's large tables. Each page of a table costs a fault when first touched and
// a miss of the processor's address cache on a lookup at random; a million names fill tens of
// thousands of small pages. On Linux an array of half a huge page or more is asked for in whole
// huge pages, which the system gives where it allows them; elsewhere it is ordinary memory.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace tsimport::coordinates {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

namespace detail {

struct CLargeFree {
    std::size_t bytes = 0;
    void operator()(std::byte* memory) const;
};

// `bytes` of memory or more, aligned on a huge page when it is near that large.
std::unique_ptr<std::byte[], CLargeFree> AllocateLarge(std::size_t bytes);

}  // namespace detail

enum class Made { Each, None };

// `count` elements that never move: value-initialised, or with Made::None left for the caller to
// make where it uses them.
template <class T>
class CLargeArray {
    static_assert(std::is_trivially_destructible_v<T>, "the elements are dropped with the memory");

  public:
    CLargeArray() = default;
    explicit CLargeArray(std::size_t count, Made made = Made::Each)
        : m_memory(detail::AllocateLarge(count * sizeof(T))), m_size(count) {
        if (made == Made::None) return;
        for (std::size_t i = 0; i < count; ++i) ::new (static_cast<void*>(Data() + i)) T();
    }

    T& operator[](std::size_t index) { return Data()[index]; }
    const T& operator[](std::size_t index) const { return Data()[index]; }
    std::size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }

    T* Data() const { return std::launder(reinterpret_cast<T*>(m_memory.get())); }

  private:
    std::unique_ptr<std::byte[], detail::CLargeFree> m_memory;
    std::size_t m_size = 0;
};

}  // namespace tsimport::coordinates

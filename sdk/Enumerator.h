#pragma once
// Walks a container that the caller owns; takes no references on its elements.
#include <type_traits>
#include <vector>

#include "platform/WideChar.h"
#include "sdk/Interfaces.h"

namespace Plugin {

// `T` is what the walk hands out: the element itself, or its C string when the element is a string.
template <class Container, class T = typename Container::value_type>
class CEnumeratorImpl : public IEnumerator<T> {
  public:
    explicit CEnumeratorImpl(const Container& container)
        : m_position(container.begin()), m_container(&container) {}
    virtual ~CEnumeratorImpl() = default;

    // Begin and end are read anew by every call.
    bool IsValid() override { return m_position != m_container->end(); }
    void MoveNext() override {
        if (m_position != m_container->end()) ++m_position;
    }
    // At the end there is no element: a value-initialized T (null for pointers).
    T GetCurrent() override { return m_position != m_container->end() ? Element(*m_position) : T{}; }
    void Reset() override { m_position = m_container->begin(); }

  private:
    static T Element(const typename Container::value_type& element) {
        if constexpr (std::is_convertible_v<const typename Container::value_type&, T>) {
            return element;
        } else {
            return element.c_str();
        }
    }

    typename Container::const_iterator m_position;
    const Container* m_container;  // borrowed
};

// The file names that a host hands to Import.
using CNameEnumerator = CEnumeratorImpl<std::vector<platform::WString>, const platform::WChar*>;

}  // namespace Plugin

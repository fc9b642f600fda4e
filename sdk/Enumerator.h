#pragma once
// Walks a container that the caller owns; takes no references on its elements.
#include "sdk/Interfaces.h"

namespace Plugin {

template <class Container>
class CEnumeratorImpl : public IEnumerator<typename Container::value_type> {
  public:
    using T = typename Container::value_type;

    explicit CEnumeratorImpl(const Container& container)
        : m_position(container.begin()), m_container(&container) {}
    virtual ~CEnumeratorImpl() = default;

    // Begin and end are read anew by every call.
    bool IsValid() override { return m_position != m_container->end(); }
    void MoveNext() override {
        if (m_position != m_container->end()) ++m_position;
    }
    // At the end there is no element: a value-initialized T (null for pointers).
    T GetCurrent() override { return m_position != m_container->end() ? *m_position : T{}; }
    void Reset() override { m_position = m_container->begin(); }

  private:
    typename Container::const_iterator m_position;
    const Container* m_container;  // borrowed
};

}  // namespace Plugin

#pragma once
// Owner of one OLE Automation string: frees it exactly once.
#include <utility>

#include "platform/OleString.h"

namespace platform {

class CBStr {
  public:
    CBStr() = default;
    explicit CBStr(BSTR adopted) noexcept : m_text(adopted) {}  // takes ownership
    CBStr(CBStr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
    CBStr& operator=(CBStr&& other) noexcept {
        if (this != &other) {
            SysFreeString(m_text);
            m_text = std::exchange(other.m_text, nullptr);
        }
        return *this;
    }
    CBStr(const CBStr&) = delete;
    CBStr& operator=(const CBStr&) = delete;
    ~CBStr() { SysFreeString(m_text); }

    BSTR Get() const noexcept { return m_text; }
    WStringView View() const { return m_text ? WStringView(m_text) : WStringView(); }

  private:
    BSTR m_text = nullptr;
};

// A new host string holding `text`; raises the system error E_OUTOFMEMORY when allocation fails.
BSTR AllocHostString(const WChar* text);

}  // namespace platform

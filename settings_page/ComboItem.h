#pragma once
// One choice of a combo property: a value and its caption.
#include <cstdint>

#include "platform/OleString.h"
#include "platform/WideChar.h"
#include "sdk/Interfaces.h"
#include "sdk/RefCounted.h"

namespace Plugin::Detail {

class CComboItem : public CRefCountedImpl<IComboItem, 0> {
  public:
    // Copies `text` up to its null; the count starts at 0.
    CComboItem(std::int32_t value, const platform::WChar* text) : m_value(value), m_text(text) {}

    std::int32_t GetValue() override { return m_value; }
    // A new string on every call; null when memory runs out.
    BSTR GetText() override { return SysAllocString(m_text.c_str()); }

  private:
    std::int32_t m_value;
    platform::WString m_text;
};

}  // namespace Plugin::Detail

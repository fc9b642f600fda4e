#pragma once
// The file names of the command line, as the plug-in walks them.
#include <vector>

#include "sdk/Interfaces.h"

namespace tsimport {

class CFileNames final : public Plugin::IEnumerator<const platform::WChar*> {
  public:
    explicit CFileNames(std::vector<platform::WString> names) : m_names(std::move(names)) {}

    bool IsValid() override { return m_position < m_names.size(); }
    void MoveNext() override {
        if (m_position < m_names.size()) ++m_position;
    }
    const platform::WChar* GetCurrent() override { return IsValid() ? m_names[m_position].c_str() : nullptr; }
    void Reset() override { m_position = 0; }

  private:
    std::vector<platform::WString> m_names;
    std::size_t m_position = 0;
};

}  // namespace tsimport

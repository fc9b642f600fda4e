#pragma once
// All lines of a file as UTF-16, held in one buffer for both passes.
#include <cstdint>
#include <vector>

#include "platform/TextFile.h"
#include "platform/WideChar.h"

class CLineList {
  public:
    // Reads and decodes every line of `file`.
    explicit CLineList(platform::CTextFile& file);

    std::uint64_t Count() const noexcept { return m_ends.size(); }
    platform::WStringView operator[](std::size_t i) const noexcept {
        const std::size_t begin = i == 0 ? 0 : m_ends[i - 1];
        return platform::WStringView(m_text).substr(begin, m_ends[i] - begin);
    }

  private:
    platform::WString m_text;         // the lines one after another, without separators
    std::vector<std::size_t> m_ends;  // end of each line in m_text
};

#pragma once
// Splits one decoded line into its fields. Header lines (first non-white character '0') split at
// blanks; all other lines split at commas, each field trimmed of white space.
#include <span>
#include <vector>

#include "platform/WideChar.h"

// One field of a line: a view that is also null-terminated, so it goes to the host as it is.
class CField {
  public:
    CField(const platform::WChar* text, std::size_t size) noexcept : m_text(text), m_size(size) {}
    platform::WStringView View() const noexcept { return {m_text, m_size}; }
    const platform::WChar* CStr() const noexcept { return m_text; }
    bool Empty() const noexcept { return m_size == 0; }

  private:
    const platform::WChar* m_text;
    std::size_t m_size;
};

using Fields = std::span<const CField>;

// White space as the classic locale classifies wide characters, one code unit at a time.
bool IsClassicSpace(platform::WChar c) noexcept;

// Reuses its buffers from line to line; the fields it returns stay valid until the next Split.
class CLineSplitter {
  public:
    using KeyFilter = std::span<const platform::WStringView>;
    using Iterator = platform::WString::const_iterator;

    // The fields of `line`; none when the line holds nothing but white space. When `wantedKeys` is
    // given and the line's key (its first field) is none of them, only the key is split off: the
    // caller is going to ignore the line.
    Fields SplitLine(platform::WStringView line, KeyFilter wantedKeys = {});

  private:
    Fields SplitByComma();
    Fields SplitByBlank();
    Fields Terminate();
    bool IsWanted(Iterator first, Iterator last) const;

    KeyFilter m_wantedKeys;

    platform::WString m_buffer;  // a copy of the line, with a null written after every field
    std::vector<std::pair<std::size_t, std::size_t>> m_ranges;  // [begin, end) of each field
    std::vector<CField> m_fields;
};

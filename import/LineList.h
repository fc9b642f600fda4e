#pragma once
// The lines of a file, held as the file's bytes for both passes and decoded one at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/TextFile.h"
#include "platform/WideChar.h"

class CLineList {
  public:
    // `text` as the file reader gives it, with its count of lines.
    CLineList(platform::CFileText text, std::uint64_t count) noexcept
        : m_text(std::move(text)), m_count(count) {}

    std::uint64_t Count() const noexcept { return m_count; }

    // Walks the lines from the first, decoding each into one buffer that every line reuses.
    class CReader {
      public:
        CReader(const CLineList& lines, platform::WString& buffer) noexcept
            : m_rest(lines.m_text.View()), m_buffer(buffer) {}

        // The next line, decoded; valid until the next call. There must be one.
        platform::WString& Next() {
            const std::size_t lineFeed = m_rest.find('\n');
            m_buffer.clear();
            platform::DecodeAnsiLine(m_rest.substr(0, lineFeed), m_buffer);
            m_rest.remove_prefix(lineFeed == std::string_view::npos ? m_rest.size() : lineFeed + 1);
            return m_buffer;
        }

      private:
        std::string_view m_rest;
        platform::WString& m_buffer;
    };

  private:
    platform::CFileText m_text;  // lines ending in LF, the last one maybe without
    std::uint64_t m_count;
};

#pragma once
// Text gathered in a buffer of its own and handed to a stream in writes larger than the stream's
// buffer, which go straight to the file: the pieces of a table or of JSON are a few bytes each,
// and going through the stream for each would copy every byte twice and check the stream each time.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ios>
#include <ostream>
#include <string_view>
#include <vector>

namespace tsimport {

class CTextOut {
  public:
    explicit CTextOut(std::ostream& out) : m_out(out), m_text(kFirstSize) {
        m_at = m_text.data();
        m_end = m_at + m_text.size();
    }
    CTextOut(const CTextOut&) = delete;
    CTextOut& operator=(const CTextOut&) = delete;
    ~CTextOut() { Flush(); }

    // Where the next `size` bytes go; Advance says where the bytes written there end.
    char* Room(std::size_t size) {
        if (static_cast<std::size_t>(m_end - m_at) < size) MakeRoom(size);
        return m_at;
    }
    void Advance(char* to) { m_at = to; }
    void Add(const char* data, std::size_t size) {
        // An empty view may have no data at all, which memcpy must not be given.
        if (size == 0) return;
        std::memcpy(Room(size), data, size);
        m_at += size;
    }
    void Add(std::string_view text) { Add(text.data(), text.size()); }
    void Add(char c) {
        *Room(1) = c;
        ++m_at;
    }
    void Add(std::size_t count, char c) {
        std::memset(Room(count), c, count);
        m_at += count;
    }

    // Hands what is held to the stream, before anything else is written to it; a short write marks
    // the stream bad as its own write does.
    void Flush() {
        const auto size = static_cast<std::streamsize>(m_at - m_text.data());
        m_at = m_text.data();
        if (size == 0 || !m_out.good()) return;
        if (m_out.rdbuf()->sputn(m_text.data(), size) != size) m_out.setstate(std::ios::badbit);
    }

  private:
    // Small to begin with, since many tables are a few lines; written out once this much is held.
    static constexpr std::size_t kFirstSize = 4096;
    static constexpr std::size_t kFlushAt = 256 * 1024;

    void MakeRoom(std::size_t size) {
        auto used = static_cast<std::size_t>(m_at - m_text.data());
        if (used + size > kFlushAt) {
            Flush();
            used = 0;
        }
        if (m_text.size() < used + size) {
            m_text.resize(std::max(used + size, std::min(2 * m_text.size(), kFlushAt)));
            m_at = m_text.data() + used;
        }
        m_end = m_text.data() + m_text.size();
    }

    std::ostream& m_out;
    std::vector<char> m_text;
    char* m_at;
    char* m_end;
};

}  // namespace tsimport

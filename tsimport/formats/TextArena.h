#pragma once
// Names, codes and messages that a writer holds back, one after another in one buffer: a text
// costs its bytes and a few more, not an allocation of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tsimport {

class CTextArena {
  public:
    // Where a text lies in the arena; kNone for a text that was not given.
    using Ref = std::uint64_t;
    static constexpr Ref kNone = ~Ref{0};

    Ref Add(std::string_view text) {
        const Ref at = m_bytes.size();
        // The length first, seven bits to a byte.
        std::uint64_t length = text.size();
        do {
            const auto low = static_cast<unsigned char>(length & 0x7F);
            length >>= 7;
            m_bytes += static_cast<char>(length != 0 ? low | 0x80 : low);
        } while (length != 0);
        m_bytes += text;
        return at;
    }
    Ref AddIfGiven(const std::optional<std::string>& text) { return text ? Add(*text) : kNone; }

    std::string_view Get(Ref at) const {
        std::uint64_t length = 0;
        int shift = 0;
        unsigned char byte = 0;
        do {
            byte = static_cast<unsigned char>(m_bytes[at++]);
            length |= std::uint64_t{byte & 0x7Fu} << shift;
            shift += 7;
        } while ((byte & 0x80) != 0);
        return std::string_view(m_bytes).substr(at, length);
    }

    void Clear() {
        m_bytes.clear();
        m_bytes.shrink_to_fit();
    }

  private:
    std::string m_bytes;
};

}  // namespace tsimport

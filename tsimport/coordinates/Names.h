#pragma once
// The names of a file, each kept once and numbered in the order first seen. A survey can name a
// million places; each costs its text, one view and one slot of the index, never a node of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "tsimport/coordinates/LargeArray.h"

namespace tsimport::coordinates {

// A vector that grows by blocks which never move: no copy as it grows, no peak of old and new
// storage together, and references that stay valid until Clear.
template <class T>
class CBlocks {
  public:
    T& operator[](std::uint32_t index) { return m_blocks[index / kPerBlock][index % kPerBlock]; }
    const T& operator[](std::uint32_t index) const { return m_blocks[index / kPerBlock][index % kPerBlock]; }
    std::uint32_t Size() const { return m_size; }

    T& Add() {
        if (m_size % kPerBlock == 0) m_blocks.emplace_back(kPerBlock);
        return (*this)[m_size++];
    }

    void Clear() {
        m_blocks = decltype(m_blocks)();
        m_size = 0;
    }

  private:
    static constexpr std::uint32_t kPerBlock = kHugePage / sizeof(T);

    std::vector<CLargeArray<T>> m_blocks;
    std::uint32_t m_size = 0;
};

class CNames {
  public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // The number of `name`, or kNone when it was never added.
    std::uint32_t Find(std::string_view name) const;
    // The number of `name`, which is Size() - 1 when it is new.
    std::uint32_t Add(std::string_view name);
    // The text of a name; it stays where it is until Clear.
    std::string_view operator[](std::uint32_t id) const { return m_views[id]; }
    std::uint32_t Size() const { return m_views.Size(); }
    void Clear();

  private:
    // A slot of the index: the number of a name and the upper half of its hash, so that most
    // probes that miss compare no text. Empty when id is kNone.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t id = kNone;
    };

    static std::uint64_t Hash(std::string_view name);
    // Where the probe for a tag starts: its upper bits, as many as the index needs.
    std::size_t Home(std::uint32_t tag) const;
    // The slot of `name`: its own, or the empty one where it would go.
    std::size_t Probe(std::string_view name, std::uint64_t hash) const;
    void Grow();
    std::string_view Keep(std::string_view name);

    CLargeArray<Slot> m_slots;  // 2^m_bits of them, at most three quarters used
    unsigned m_bits = 0;
    CBlocks<std::string_view> m_views;
    std::vector<CLargeArray<char>> m_text;  // blocks of name text
    char* m_textNext = nullptr;             // the free end of the last block
    std::size_t m_textLeft = 0;
};

}  // namespace tsimport::coordinates

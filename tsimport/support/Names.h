#pragma once
// The names of a file, each kept once and numbered in the order first seen. A survey can name a
// million places; each costs a handle of eight bytes, which holds a name of up to seven bytes
// itself, one slot of the index, and the text of a longer name; never a node of its own.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tsimport/support/LargeArray.h"

namespace tsimport::coordinates {

// A vector that grows by blocks which never move: no copy as it grows, no peak of old and new
// storage together, and references that stay valid until Clear. Each block holds twice as many
// elements as the one before, so that a small survey takes little memory and a large one few
// blocks; an element is made when it is added, so memory beyond the last one is never touched.
template <class T>
class CBlocks {
    static_assert(std::is_trivially_destructible_v<T>, "elements are dropped with their block");

  public:
    T& operator[](std::uint32_t index) { return *Locate(index); }
    const T& operator[](std::uint32_t index) const { return *Locate(index); }
    std::uint32_t Size() const { return m_size; }

    T& Add() {
        if (Capacity(m_blocks.size()) == m_size)
            m_blocks.emplace_back(std::size_t{kFirst} << m_blocks.size(), Made::None);
        return *::new (static_cast<void*>(Locate(m_size++))) T();
    }

    // Drops the elements from `size` on; their memory serves the ones added next.
    void Truncate(std::uint32_t size) { m_size = std::min(m_size, size); }

    void Clear() {
        m_blocks = decltype(m_blocks)();
        m_size = 0;
    }

  private:
    static constexpr std::uint32_t kFirst = 64;

    // The elements that the first `blocks` blocks hold.
    static std::uint64_t Capacity(std::size_t blocks) { return kFirst * ((std::uint64_t{1} << blocks) - 1); }

    T* Locate(std::uint32_t index) const {
        const std::uint64_t above = std::uint64_t{index} / kFirst + 1;
        const auto block = static_cast<std::size_t>(std::bit_width(above) - 1);
        return m_blocks[block].Data() + (index - Capacity(block));
    }

    std::vector<CLargeArray<T>> m_blocks;
    std::uint32_t m_size = 0;
};

// Numbers in the order they were added, kept as runs of consecutive ones: a survey numbers its
// places as it first names them and mostly computes them in that order, so a million of them
// take a few thousand runs instead of four bytes each.
class CRuns {
  public:
    void Add(std::uint32_t number) {
        if (m_runs.Size() != 0) {
            Run& last = m_runs[m_runs.Size() - 1];
            if (std::uint64_t{last.first} + last.count == number && last.count != UINT32_MAX) {
                ++last.count;
                return;
            }
        }
        m_runs.Add() = {number, 1};
    }

    // visit(number) for each, in their order.
    template <class Visit>
    void ForEach(Visit visit) const {
        for (std::uint32_t r = 0; r < m_runs.Size(); ++r) {
            const Run& run = m_runs[r];
            for (std::uint32_t k = 0; k < run.count; ++k) visit(run.first + k);
        }
    }

    void Clear() { m_runs.Clear(); }

  private:
    struct Run {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    CBlocks<Run> m_runs;
};

class CNames {
  public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // The number of `name`, or kNone when it was never added.
    std::uint32_t Find(std::string_view name) const;
    // Fetches the slot where the look-up of `name` begins into the processor's cache; nothing else.
    void Prefetch(std::string_view name) const {
        if (!m_slots.Empty()) __builtin_prefetch(&m_slots[Home(KeyOf(name).hash)]);
    }
    // The number of `name`, which is Size() - 1 when it is new.
    std::uint32_t Add(std::string_view name);
    // The text of a name; it stays where it is until Clear.
    std::string_view operator[](std::uint32_t id) const { return m_handles[id].View(); }
    std::uint32_t Size() const { return m_handles.Size(); }
    void Clear();

  private:
    // A slot of the index is four bytes: 0 when empty, else 1 + the name's number in the low
    // m_bits bits and, above them, as many bits of its hash as are left (the index has more
    // slots than names, so the number fits), so that most probes that miss compare no text.
    // A name of up to seven bytes is its own handle: its bytes, and its length in the last byte; a
    // longer one is kept in the blocks of text, after its length, and the handle holds where (the
    // last byte 0). Short names, most of a survey's, so cost no text, and one comparison of two
    // words tells whether they are the same.
    class Handle {
      public:
        static constexpr std::size_t kInline = 7;
        static Handle Inline(std::string_view name);
        static Handle Pointing(const char* text);
        std::string_view View() const;
        std::uint64_t Word() const { return m_word; }

      private:
        std::uint64_t m_word = 0;
    };
    static_assert(std::endian::native == std::endian::little, "a short name's bytes are the word's first");

    // A name as it is looked up: its hash, and its handle when it is short (else 0).
    struct Key {
        std::uint64_t hash = 0;
        std::uint64_t inlineWord = 0;
    };
    static Key KeyOf(std::string_view name);
    static std::uint64_t Mix(std::uint64_t word);

    // Where the probe for a hash starts: its upper bits, as many as the index needs.
    std::size_t Home(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> (64 - m_bits)); }
    std::uint64_t TagOf(std::uint64_t hash) const { return hash & ((std::uint64_t{1} << (32 - m_bits)) - 1); }
    std::uint32_t IdOf(std::uint32_t slot) const {
        return static_cast<std::uint32_t>((slot & ((std::uint64_t{1} << m_bits) - 1)) - 1);
    }
    // The slot of `name`: its own, or the empty one where it would go.
    std::size_t Probe(std::string_view name, const Key& key) const;
    void Put(std::uint64_t hash, std::uint32_t id);
    void Grow();
    Handle Keep(std::string_view name);

    CLargeArray<std::uint32_t> m_slots;  // 2^m_bits of them, at most three quarters used
    unsigned m_bits = 0;
    CBlocks<Handle> m_handles;
    std::vector<CLargeArray<char>> m_text;  // blocks of name text
    char* m_textNext = nullptr;             // the free end of the last block
    std::size_t m_textLeft = 0;
};

}  // namespace tsimport::coordinates

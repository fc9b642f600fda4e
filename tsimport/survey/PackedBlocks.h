#pragma once
// Records a writer holds until its file ends, packed one after another as bytes in blocks, so that
// growing never copies what is held, and the blocks in huge pages where the system gives them: a
// million records would otherwise fault in ten thousand small pages one at a time. At most
// kMostInMemory bytes stay in memory: beyond that the blocks go, as they are, to a temporary file of
// their own, read back in order by ForEach, so that a huge file costs disk, not memory.
// Numbers and texts in a record are packed with PutNumber/PutText and read with GetNumber/GetText.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "tsimport/support/LargeArray.h"
#include "tsimport/sys/ScratchFile.h"

namespace tsimport {

class CPackedBlocks {
  public:
    // What may stay in memory; the rest is spilled. A few blocks: writing them out in a few large
    // writes costs next to nothing beside the formatting that reads them back.
    static constexpr std::size_t kMostInMemory = 4 * coordinates::kHugePage;

    // Where the next record of `size` bytes goes, whole in one block; spills first when memory's
    // share is full. Throws CError when the spill cannot be written.
    char* Room(std::size_t size) {
        const auto fits = [&] {
            return !m_blocks.empty() && m_blocks.back().used + size <= m_blocks.back().memory.Size();
        };
        if (!fits() && m_blocks.size() >= kMostInMemory / kBlockSize) Spill();
        if (!fits()) {
            m_blocks.push_back(
                {coordinates::CLargeArray<char>(std::max(kBlockSize, size), coordinates::Made::None), 0});
        }
        Block& block = m_blocks.back();
        char* at = block.memory.Data() + block.used;
        block.used += size;
        return at;
    }

    // Calls visit(begin, end) for the bytes of each block in the order they were added, spilled
    // ones first; a record never spans two. Throws CError when what was spilled cannot be read back.
    template <class Visit>
    void ForEach(Visit visit) const {
        if (!m_spilled.empty()) {
            coordinates::CLargeArray<char> buffer(m_largestSpilled, coordinates::Made::None);
            std::uint64_t offset = 0;
            for (const std::size_t used : m_spilled) {
                m_spill->Read(offset, buffer.Data(), used);
                offset += used;
                visit(static_cast<const char*>(buffer.Data()),
                      static_cast<const char*>(buffer.Data() + used));
            }
        }
        for (const Block& block : m_blocks)
            visit(static_cast<const char*>(block.memory.Data()),
                  static_cast<const char*>(block.memory.Data() + block.used));
    }

    void Clear() {
        m_blocks = std::vector<Block>();
        m_spill.reset();
        m_spilled = std::vector<std::size_t>();
        m_largestSpilled = 0;
    }

    // Seven bits to a byte, low first.
    static std::size_t NumberSize(std::uint64_t number) {
        std::size_t size = 1;
        for (number >>= 7; number != 0; number >>= 7) ++size;
        return size;
    }
    static char* PutNumber(char* at, std::uint64_t number) {
        do {
            const auto low = static_cast<unsigned char>(number & 0x7F);
            number >>= 7;
            *at++ = static_cast<char>(number != 0 ? low | 0x80 : low);
        } while (number != 0);
        return at;
    }
    static std::uint64_t GetNumber(const char*& at) {
        std::uint64_t number = 0;
        int shift = 0;
        unsigned char byte = 0;
        do {
            byte = static_cast<unsigned char>(*at++);
            number |= std::uint64_t{byte & 0x7Fu} << shift;
            shift += 7;
        } while ((byte & 0x80) != 0);
        return number;
    }
    // Its length as a number, then the text.
    static std::size_t TextSize(std::string_view text) { return NumberSize(text.size()) + text.size(); }
    static char* PutText(char* at, std::string_view text) {
        at = PutNumber(at, text.size());
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        return at + text.size();
    }
    static std::string_view GetText(const char*& at) {
        const auto length = static_cast<std::size_t>(GetNumber(at));
        const std::string_view text(at, length);
        at += length;
        return text;
    }

  private:
    static constexpr std::size_t kBlockSize = coordinates::kHugePage;

    struct Block {
        coordinates::CLargeArray<char> memory;
        std::size_t used;
    };

    // Writes every block held to the file, and keeps the first to fill again.
    void Spill() {
        if (!m_spill) m_spill = std::make_unique<sys::CScratchFile>();
        for (const Block& block : m_blocks) {
            m_spill->Write(block.memory.Data(), block.used);
            m_spilled.push_back(block.used);
            m_largestSpilled = std::max(m_largestSpilled, block.used);
        }
        m_blocks.erase(m_blocks.begin() + 1, m_blocks.end());
        m_blocks.front().used = 0;
        if (m_blocks.front().memory.Size() != kBlockSize) m_blocks.clear();
    }

    std::vector<Block> m_blocks;
    std::unique_ptr<sys::CScratchFile> m_spill;  // the blocks spilled, one after another
    std::vector<std::size_t> m_spilled;          // the bytes of each
    std::size_t m_largestSpilled = 0;
};

}  // namespace tsimport

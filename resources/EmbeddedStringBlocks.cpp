// Where no Windows resource section exists, the string table is compiled into the module in the
// same block layout that the Windows loader hands out.
#ifndef _WIN32
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "resources/ResourceBlocks.h"

namespace {

struct Source {
    std::uint32_t id;
    std::u16string_view text;
};

constexpr Source kSources[] = {
#define STRING_ENTRY(id, name, text) {id, u"" text},
#include "resources/StringTable.def"
#undef STRING_ENTRY
};

// Blocks are numbered from 1 and hold 16 consecutive ids, so id 35 lies in block 35 / 16 + 1 = 3,
// at slot 35 % 16 = 3.
constexpr std::uint32_t kFirstBlock = [] {
    std::uint32_t block = UINT32_MAX;
    for (const Source& s : kSources) block = std::min(block, s.id / 16 + 1);
    return block;
}();
constexpr std::uint32_t kLastBlock = [] {
    std::uint32_t block = 0;
    for (const Source& s : kSources) block = std::max(block, s.id / 16 + 1);
    return block;
}();
constexpr std::size_t kBlockCount = kLastBlock - kFirstBlock + 1;

// One count unit for each slot, used or not, plus the text units. This has to cover what kTable
// writes, since its array is sized from it.
constexpr std::size_t kUnitCount = [] {
    std::size_t units = 16 * kBlockCount;
    for (const Source& s : kSources) units += s.text.size();
    return units;
}();

struct Table {
    std::array<std::uint16_t, kUnitCount> units{};
    // The extra last element marks the end of the final block, so a block's size is the difference
    // of two neighbouring starts.
    std::array<std::size_t, kBlockCount + 1> blockStart{};  // in units
};

constexpr Table kTable = [] {
    Table table;
    std::size_t at = 0;
    for (std::size_t b = 0; b < kBlockCount; ++b) {
        table.blockStart[b] = at;
        for (std::uint32_t slot = 0; slot < 16; ++slot) {
            // Inverse of the block formula: with kFirstBlock 3, b 0 and slot 3 this gives (3 + 0 -
            // 1) * 16 + 3 = 35.
            const std::uint32_t id = static_cast<std::uint32_t>((kFirstBlock + b - 1) * 16 + slot);
            std::u16string_view text;
            // The scan runs to the end, so the last of several entries with one id wins. An id
            // without an entry leaves the text empty and still writes a count of 0, which keeps
            // the later slots in place.
            for (const Source& s : kSources) {
                if (s.id == id) text = s.text;
            }
            table.units[at++] = static_cast<std::uint16_t>(text.size());
            for (char16_t unit : text) table.units[at++] = unit;
        }
    }
    table.blockStart[kBlockCount] = at;
    return table;
}();

// Any address inside this module identifies it.
constexpr resources::ModuleHandle kOwnModule = &kTable;
constexpr resources::ModuleHandle kModules[] = {kOwnModule};

// The range check comes first because the unsigned subtraction below would wrap for a smaller
// block number. Starts are in units but the returned size is in bytes; a block inside the range
// that has no strings still yields 16 zero counts, 32 bytes.
resources::ResourceData FindBlock(resources::ModuleHandle module, std::uint16_t block) {
    if (module != kOwnModule || block < kFirstBlock || block > kLastBlock) return {};
    const std::size_t b = block - kFirstBlock;
    const std::size_t start = kTable.blockStart[b];
    return {&kTable.units[start],
            static_cast<std::uint32_t>((kTable.blockStart[b + 1] - start) * sizeof(std::uint16_t))};
}

}  // namespace

namespace resources {

std::span<const ModuleHandle> ResourceModules() { return kModules; }

std::mutex& ResourceModulesLock() {
    static std::mutex lock;
    return lock;
}

// The table exists in one language only, so the neutral-language search finds the same block.
ResourceData FindStringBlockNeutral(ModuleHandle module, std::uint16_t block) {
    return FindBlock(module, block);
}
ResourceData FindStringBlock(ModuleHandle module, std::uint16_t block) { return FindBlock(module, block); }

}  // namespace resources
#endif

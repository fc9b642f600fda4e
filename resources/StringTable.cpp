/*
 * Looks up a string by id in the module's counted string blocks and copies it into a wide string.
 * An id is split into a block number and a position in that block; the entries before that
 * position are skipped one by one, since their lengths vary. The module is chosen under the shared
 * lock, and the text is then copied from a second lookup in that module.
 */
#include "resources/StringTable.h"

#include <cstring>
#include <new>

#include "platform/SystemError.h"
#include "resources/ResourceBlocks.h"

namespace {

// Points into the block without owning it; a count of 0 means no string.
struct Entry {
    const unsigned char* units = nullptr;  // the entry's code units, unaligned
    std::uint16_t count = 0;
};

std::uint16_t ReadCount(const unsigned char* at) {
    std::uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Walks to entry id mod 16 of one block; an empty Entry when the block ends first or the entry
// has no text.
Entry FindEntry(const resources::ResourceData& block, std::uint32_t id) {
    if (block.data == nullptr) return {};
    const auto* position = static_cast<const unsigned char*>(block.data);
    const auto* end = position + block.size;
    // For id 35 this skips three entries, each a 2-byte count followed by 2 bytes per unit, so a
    // two-letter entry takes 6 bytes.
    for (std::uint32_t k = id % 16; k > 0 && end - position >= 2; --k) {
        position += 2 + 2 * std::size_t{ReadCount(position)};
    }
    if (end - position < 2) return {};
    const std::uint16_t count = ReadCount(position);
    if (count == 0) return {};
    return {position + 2, count};
}

// A checked copy of `count` units from `source`, with the error codes of a secure memory copy.
void CopyUnits(platform::WString& text, const unsigned char* source, std::uint16_t count) {
    try {
        text.resize(count);
    } catch (const std::bad_alloc&) {
        platform::ThrowOutOfMemory();
    } catch (const std::length_error&) {
        platform::ThrowSystemError(platform::kInvalidArgument);
    }
    if (source == nullptr || text.size() < count) platform::ThrowSystemError(platform::kInvalidArgument);
    std::memcpy(text.data(), source, std::size_t{count} * sizeof(platform::WChar));
}

}  // namespace

// The neutral-language lookup only selects the module; the text comes from the lookup without a
// language, so both must find a non-empty entry. Each false return happens before CopyUnits, which
// is what leaves the caller's text unchanged.
bool LoadResourceString(platform::WString& text, std::uint32_t id) {
    const auto block = static_cast<std::uint16_t>(id / 16 + 1);

    resources::ModuleHandle holder = nullptr;
    bool found = false;
    {
        std::lock_guard lock(resources::ResourceModulesLock());
        for (resources::ModuleHandle module : resources::ResourceModules()) {
            if (FindEntry(resources::FindStringBlockNeutral(module, block), id).count != 0) {
                holder = module;
                found = true;
                break;
            }
        }
    }
    if (!found) return false;

    const Entry entry = FindEntry(resources::FindStringBlock(holder, block), id);
    if (entry.count == 0) return false;
    CopyUnits(text, entry.units, entry.count);
    return true;
}

// The lookup result is ignored: an id without a string gives an empty text.
platform::WString LoadText(StringId id) {
    platform::WString text;
    LoadResourceString(text, IdNumber(id));
    return text;
}

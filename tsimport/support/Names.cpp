#include "tsimport/support/Names.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

namespace tsimport::coordinates {

namespace {

constexpr unsigned kFirstBits = 10;
// Blocks of text start small and double up to a huge page.
constexpr std::size_t kFirstTextBlock = std::size_t{1} << 12;

std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

}  // namespace

std::uint64_t CNames::Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

std::size_t CNames::Home(std::uint32_t tag) const { return tag >> (32 - m_bits); }

std::size_t CNames::Probe(std::string_view name, std::uint64_t hash) const {
    const std::size_t mask = m_slots.Size() - 1;
    for (std::size_t at = Home(Tag(hash));; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (slot.id == kNone || (slot.hash == Tag(hash) && m_views[slot.id] == name)) return at;
    }
}

std::uint32_t CNames::Find(std::string_view name) const {
    if (m_slots.Empty()) return kNone;
    return m_slots[Probe(name, Hash(name))].id;
}

std::uint32_t CNames::Add(std::string_view name) {
    if ((std::size_t{Size()} + 1) * 4 > m_slots.Size() * 3) Grow();
    const std::uint64_t hash = Hash(name);
    Slot& slot = m_slots[Probe(name, hash)];
    if (slot.id != kNone) return slot.id;
    slot = {Tag(hash), Size()};
    m_views.Add() = Keep(name);
    return slot.id;
}

void CNames::Grow() {
    m_bits = m_slots.Empty() ? kFirstBits : m_bits + 1;
    if (m_bits > 32) throw std::length_error("more names than a survey can hold");
    const CLargeArray<Slot> old = std::exchange(m_slots, CLargeArray<Slot>(std::size_t{1} << m_bits));
    const std::size_t mask = m_slots.Size() - 1;
    // A slot's place comes from the upper bits of its tag, so no name is hashed again.
    for (std::size_t i = 0; i < old.Size(); ++i) {
        const Slot& slot = old[i];
        if (slot.id == kNone) continue;
        std::size_t at = Home(slot.hash);
        while (m_slots[at].id != kNone) at = (at + 1) & mask;
        m_slots[at] = slot;
    }
}

std::string_view CNames::Keep(std::string_view name) {
    if (name.empty()) return {};
    if (name.size() > m_textLeft) {
        const std::size_t next =
            m_text.empty() ? kFirstTextBlock : std::min(m_text.back().Size() * 2, kHugePage);
        const std::size_t size = std::max(next, name.size());
        m_textNext = m_text.emplace_back(size, Made::None).Data();
        m_textLeft = size;
    }
    char* const kept = m_textNext;
    if (!name.empty()) std::memcpy(kept, name.data(), name.size());  // an empty view may hold no data
    m_textNext += name.size();
    m_textLeft -= name.size();
    return {kept, name.size()};
}

void CNames::Clear() {
    m_slots = {};
    m_views.Clear();
    m_bits = 0;
    m_text = decltype(m_text)();
    m_textNext = nullptr;
    m_textLeft = 0;
}

}  // namespace tsimport::coordinates

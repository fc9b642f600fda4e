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

// The length of a long name before its text: seven bits a byte, the last byte's high bit clear.
std::size_t LengthRoom(std::size_t length) {
    std::size_t room = 1;
    while (length >>= 7) ++room;
    return room;
}

}  // namespace

CNames::Handle CNames::Handle::Inline(std::string_view name) {
    // The bytes in their places without a call to copy them: two loads that overlap for four to
    // seven bytes, the first, middle and last byte for fewer.
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t size = name.size();
    std::uint64_t word = 0;
    if (size >= 4) {
        std::uint32_t low = 0, high = 0;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + size - 4, 4);
        word = low | std::uint64_t{high} << (8 * (size - 4));
    } else if (size > 0) {
        word = std::uint64_t{bytes[0]} | std::uint64_t{bytes[size / 2]} << (8 * (size / 2)) |
               std::uint64_t{bytes[size - 1]} << (8 * (size - 1));
    }
    Handle handle;
    handle.m_word = word | std::uint64_t{size} << 56;
    return handle;
}

CNames::Handle CNames::Handle::Pointing(const char* text) {
    // Seven bytes of the address are enough for any process's memory on the systems we build for.
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    if (address >> 56 != 0) throw std::length_error("a name's text lies beyond the addresses a handle holds");
    Handle handle;
    handle.m_word = address;
    return handle;
}

std::string_view CNames::Handle::View() const {
    if (const auto length = static_cast<std::size_t>(m_word >> 56); length != 0) {
        return {reinterpret_cast<const char*>(&m_word), length};
    }
    if (m_word == 0) return {};
    const auto* at = reinterpret_cast<const unsigned char*>(static_cast<std::uintptr_t>(m_word));
    std::size_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        length |= std::size_t{*at & 0x7Fu} << shift;
        if ((*at++ & 0x80u) == 0) break;
    }
    return {reinterpret_cast<const char*>(at), length};
}

// A short name's hash: its handle mixed so that every bit depends on every byte (the index takes
// the upper bits and the slots the lower).
std::uint64_t CNames::Mix(std::uint64_t word) {
    word ^= word >> 33;
    word *= 0xFF51'AFD7'ED55'8CCD;
    word ^= word >> 33;
    word *= 0xC4CE'B9FE'1A85'EC53;
    word ^= word >> 33;
    return word;
}

CNames::Key CNames::KeyOf(std::string_view name) {
    if (name.empty() || name.size() > Handle::kInline) return {std::hash<std::string_view>{}(name), 0};
    const std::uint64_t word = Handle::Inline(name).Word();
    return {Mix(word), word};
}

std::size_t CNames::Probe(std::string_view name, const Key& key) const {
    const std::size_t mask = m_slots.Size() - 1;
    const std::uint64_t tag = TagOf(key.hash);
    for (std::size_t at = Home(key.hash);; at = (at + 1) & mask) {
        const std::uint32_t slot = m_slots[at];
        if (slot == 0) return at;
        if (std::uint64_t{slot} >> m_bits != tag) continue;
        const Handle& kept = m_handles[IdOf(slot)];
        if (key.inlineWord != 0 ? kept.Word() == key.inlineWord : kept.View() == name) return at;
    }
}

std::uint32_t CNames::Find(std::string_view name) const {
    if (m_slots.Empty()) return kNone;
    const std::uint32_t slot = m_slots[Probe(name, KeyOf(name))];
    return slot == 0 ? kNone : IdOf(slot);
}

std::uint32_t CNames::Add(std::string_view name) {
    if ((std::size_t{Size()} + 1) * 4 > m_slots.Size() * 3) Grow();
    const Key key = KeyOf(name);
    const std::size_t at = Probe(name, key);
    if (m_slots[at] != 0) return IdOf(m_slots[at]);
    const std::uint32_t id = Size();
    m_handles.Add() = Keep(name);
    m_slots[at] = static_cast<std::uint32_t>(TagOf(key.hash) << m_bits | (std::uint64_t{id} + 1));
    return id;
}

void CNames::Put(std::uint64_t hash, std::uint32_t id) {
    const std::size_t mask = m_slots.Size() - 1;
    std::size_t at = Home(hash);
    while (m_slots[at] != 0) at = (at + 1) & mask;
    m_slots[at] = static_cast<std::uint32_t>(TagOf(hash) << m_bits | (std::uint64_t{id} + 1));
}

void CNames::Grow() {
    m_bits = m_slots.Empty() ? kFirstBits : m_bits + 1;
    if (m_bits > 32) throw std::length_error("more names than a survey can hold");
    m_slots = {};  // before the larger one: the two are never held together
    m_slots = CLargeArray<std::uint32_t>(std::size_t{1} << m_bits);
    // The slots keep too few bits of a hash to place it again, so each name is hashed again, in
    // the order of their numbers: their handles are read one after another, and a short name's
    // handle is its hash's input.
    // The slots are written at random over an index larger than the caches: each is asked for a
    // few names ahead of its write.
    const auto hashOf = [&](std::uint32_t id) {
        const Handle& handle = m_handles[id];
        return handle.Word() >> 56 != 0 ? Mix(handle.Word()) : KeyOf(handle.View()).hash;
    };
    constexpr std::uint32_t kAhead = 16;
    std::uint64_t ahead[kAhead];
    const std::uint32_t size = Size();
    for (std::uint32_t id = 0; id < std::min(kAhead, size); ++id) {
        ahead[id] = hashOf(id);
        __builtin_prefetch(&m_slots[Home(ahead[id])], 1);
    }
    for (std::uint32_t id = 0; id < size; ++id) {
        const std::uint64_t hash = ahead[id % kAhead];
        if (id + kAhead < size) {
            ahead[id % kAhead] = hashOf(id + kAhead);
            __builtin_prefetch(&m_slots[Home(ahead[id % kAhead])], 1);
        }
        Put(hash, id);
    }
}

CNames::Handle CNames::Keep(std::string_view name) {
    if (name.empty()) return {};
    if (name.size() <= Handle::kInline) return Handle::Inline(name);
    const std::size_t size = LengthRoom(name.size()) + name.size();
    if (size > m_textLeft) {
        const std::size_t next =
            m_text.empty() ? kFirstTextBlock : std::min(m_text.back().Size() * 2, kHugePage);
        const std::size_t block = std::max(next, size);
        m_textNext = m_text.emplace_back(block, Made::None).Data();
        m_textLeft = block;
    }
    char* const kept = m_textNext;
    char* at = kept;
    for (std::size_t length = name.size();; length >>= 7) {
        const auto low = static_cast<unsigned char>(length & 0x7F);
        if (length < 0x80) {
            *at++ = static_cast<char>(low);
            break;
        }
        *at++ = static_cast<char>(low | 0x80);
    }
    std::memcpy(at, name.data(), name.size());
    m_textNext += size;
    m_textLeft -= size;
    return Handle::Pointing(kept);
}

void CNames::Clear() {
    m_slots = {};
    m_handles.Clear();
    m_bits = 0;
    m_text = decltype(m_text)();
    m_textNext = nullptr;
    m_textLeft = 0;
}

}  // namespace tsimport::coordinates

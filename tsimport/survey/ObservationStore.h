#pragma once
// Observations held back by a writer until its file ends, packed one after another as bytes: the
// station, which values were given, those values, the target, the code and the file's line (for the
// messages that name it). About the size of the observation's line in the file; held in blocks, so
// that growing never copies what is held, and the blocks in huge pages where the system gives them:
// a million observations would otherwise fault in ten thousand small pages one at a time. At most
// kMostInMemory bytes stay in memory: beyond that the blocks go, as they are, to a temporary file of
// the store's own, read back in order by ForEach, so that a huge file costs disk, not memory.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tsimport/support/LargeArray.h"
#include "tsimport/survey/Survey.h"
#include "tsimport/sys/ScratchFile.h"

namespace tsimport {

class CObservationStore {
  public:
    void Add(const SurveyObservation& observation) {
        std::string& record = m_record;
        record.clear();
        PutNumber(record, observation.station ? std::uint64_t{*observation.station} + 1 : 0);
        const std::optional<double>* values[] = {&observation.firstAngle, &observation.secondAngle,
                                                 &observation.firstDistance, &observation.secondDistance};
        unsigned char present = 0;
        for (int i = 0; i < 4; ++i) {
            if (*values[i]) present = static_cast<unsigned char>(present | (1u << i));
        }
        if (observation.code) present |= 0x10;
        if (observation.line && *observation.line > 0) present |= 0x20;
        record += static_cast<char>(present);
        for (const auto* value : values) {
            if (!*value) continue;
            char bytes[sizeof(double)];
            std::memcpy(bytes, &**value, sizeof bytes);
            record.append(bytes, sizeof bytes);
        }
        PutText(record, observation.target);
        if (observation.code) PutText(record, *observation.code);
        if ((present & 0x20) != 0) PutNumber(record, static_cast<std::uint64_t>(*observation.line));

        const auto fits = [&] {
            return !m_blocks.empty() && m_blocks.back().used + record.size() <= m_blocks.back().memory.Size();
        };
        if (!fits() && m_blocks.size() >= kMostInMemory / kBlockSize) Spill();
        if (!fits()) {
            m_blocks.push_back(
                {coordinates::CLargeArray<char>(std::max(kBlockSize, record.size()), coordinates::Made::None),
                 0});
        }
        Block& block = m_blocks.back();
        std::memcpy(block.memory.Data() + block.used, record.data(), record.size());
        block.used += record.size();
        ++m_count;
    }

    std::size_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }

    // Calls visit(observation) for each, in the order they were added; the object is reused. Throws
    // CError when what was spilled cannot be read back.
    template <class Visit>
    void ForEach(Visit visit) const {
        SurveyObservation out;
        if (!m_spilled.empty()) {
            coordinates::CLargeArray<char> buffer(m_largestSpilled, coordinates::Made::None);
            std::uint64_t offset = 0;
            for (const std::size_t used : m_spilled) {
                m_spill->Read(offset, buffer.Data(), used);
                offset += used;
                Decode(buffer.Data(), buffer.Data() + used, out, visit);
            }
        }
        for (const Block& block : m_blocks)
            Decode(block.memory.Data(), block.memory.Data() + block.used, out, visit);
    }

    void Clear() {
        m_blocks = std::vector<Block>();
        m_spill.reset();
        m_spilled = std::vector<std::size_t>();
        m_largestSpilled = 0;
        m_count = 0;
    }

    // What may stay in memory; the rest is spilled. A few blocks: writing them out in a few large
    // writes costs next to nothing beside the formatting that reads them back.
    static constexpr std::size_t kMostInMemory = 4 * coordinates::kHugePage;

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

    template <class Visit>
    static void Decode(const char* at, const char* const end, SurveyObservation& out, Visit& visit) {
        while (at < end) {
            const std::uint64_t station = GetNumber(at);
            out.station.reset();
            if (station != 0) out.station = static_cast<std::size_t>(station - 1);
            const auto present = static_cast<unsigned char>(*at++);
            std::optional<double>* values[] = {&out.firstAngle, &out.secondAngle, &out.firstDistance,
                                               &out.secondDistance};
            for (int i = 0; i < 4; ++i) {
                values[i]->reset();
                if ((present & (1u << i)) == 0) continue;
                double value = 0;
                std::memcpy(&value, at, sizeof value);
                at += sizeof value;
                *values[i] = value;
            }
            out.target.assign(GetText(at));
            if ((present & 0x10) != 0) {
                out.code.emplace(GetText(at));
            } else {
                out.code.reset();
            }
            out.line.reset();
            if ((present & 0x20) != 0) out.line = static_cast<std::int64_t>(GetNumber(at));
            visit(static_cast<const SurveyObservation&>(out));
        }
    }

    // Seven bits to a byte, low first.
    static void PutNumber(std::string& out, std::uint64_t number) {
        do {
            const auto low = static_cast<unsigned char>(number & 0x7F);
            number >>= 7;
            out += static_cast<char>(number != 0 ? low | 0x80 : low);
        } while (number != 0);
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
    static void PutText(std::string& out, std::string_view text) {
        PutNumber(out, text.size());
        out += text;
    }
    static std::string_view GetText(const char*& at) {
        const auto length = static_cast<std::size_t>(GetNumber(at));
        const std::string_view text(at, length);
        at += length;
        return text;
    }

    std::vector<Block> m_blocks;
    std::unique_ptr<sys::CScratchFile> m_spill;  // the blocks spilled, one after another
    std::vector<std::size_t> m_spilled;          // the bytes of each
    std::size_t m_largestSpilled = 0;
    std::size_t m_count = 0;
    std::string m_record;  // the record being packed, reused
};

}  // namespace tsimport

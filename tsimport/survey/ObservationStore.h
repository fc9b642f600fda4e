#pragma once
// Observations held back by a writer until its file ends, packed one after another as bytes: the
// station, which values were given, those values, the target, the code and the file's line (for the
// messages that name it). About the size of the observation's line in the file; held in
// CPackedBlocks, a few blocks in memory and the rest in a temporary file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "tsimport/survey/PackedBlocks.h"
#include "tsimport/survey/Survey.h"

namespace tsimport {

class CObservationStore {
  public:
    void Add(const SurveyObservation& observation) {
        const std::uint64_t station = observation.station ? std::uint64_t{*observation.station} + 1 : 0;
        const std::optional<double>* values[] = {&observation.firstAngle, &observation.secondAngle,
                                                 &observation.firstDistance, &observation.secondDistance};
        const bool line = observation.line && *observation.line > 0;
        unsigned char present = 0;
        std::size_t size =
            CPackedBlocks::NumberSize(station) + 1 + CPackedBlocks::TextSize(observation.target);
        for (int i = 0; i < 4; ++i) {
            if (!*values[i]) continue;
            present = static_cast<unsigned char>(present | (1u << i));
            size += sizeof(double);
        }
        if (observation.code) {
            present |= 0x10;
            size += CPackedBlocks::TextSize(*observation.code);
        }
        if (line) {
            present |= 0x20;
            size += CPackedBlocks::NumberSize(static_cast<std::uint64_t>(*observation.line));
        }
        char* at = CPackedBlocks::PutNumber(m_blocks.Room(size), station);
        *at++ = static_cast<char>(present);
        for (const auto* value : values) {
            if (!*value) continue;
            std::memcpy(at, &**value, sizeof(double));
            at += sizeof(double);
        }
        at = CPackedBlocks::PutText(at, observation.target);
        if (observation.code) at = CPackedBlocks::PutText(at, *observation.code);
        if (line) CPackedBlocks::PutNumber(at, static_cast<std::uint64_t>(*observation.line));
        ++m_count;
    }

    std::size_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }

    // Calls visit(observation) for each, in the order they were added; the object is reused. Throws
    // CError when what was spilled cannot be read back.
    template <class Visit>
    void ForEach(Visit visit) const {
        SurveyObservation out;
        m_blocks.ForEach([&](const char* at, const char* const end) {
            while (at < end) {
                const std::uint64_t station = CPackedBlocks::GetNumber(at);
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
                out.target.assign(CPackedBlocks::GetText(at));
                if ((present & 0x10) != 0) {
                    out.code.emplace(CPackedBlocks::GetText(at));
                } else {
                    out.code.reset();
                }
                out.line.reset();
                if ((present & 0x20) != 0) out.line = static_cast<std::int64_t>(CPackedBlocks::GetNumber(at));
                visit(static_cast<const SurveyObservation&>(out));
            }
        });
    }

    void Clear() {
        m_blocks.Clear();
        m_count = 0;
    }

    static constexpr std::size_t kMostInMemory = CPackedBlocks::kMostInMemory;

  private:
    CPackedBlocks m_blocks;
    std::size_t m_count = 0;
};

}  // namespace tsimport

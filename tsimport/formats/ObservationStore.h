#pragma once
// Observations held back by a writer until its file ends: about 60 bytes each, with their names
// and codes in one arena, in blocks, so that growing never copies what is already held.
#include <cstdint>
#include <deque>

#include "tsimport/Survey.h"
#include "tsimport/formats/TextArena.h"

namespace tsimport {

class CObservationStore {
  public:
    void Add(const SurveyObservation& observation) {
        Compact& compact = m_items.emplace_back();
        compact.target = m_texts.Add(observation.target);
        compact.code = m_texts.AddIfGiven(observation.code);
        compact.station = observation.station ? static_cast<std::uint64_t>(*observation.station) : kNoStation;
        const std::optional<double>* values[] = {&observation.firstAngle, &observation.secondAngle,
                                                 &observation.firstDistance, &observation.secondDistance};
        for (int i = 0; i < 4; ++i) {
            if (!*values[i]) continue;
            compact.values[i] = **values[i];
            compact.present = static_cast<std::uint8_t>(compact.present | (1u << i));
        }
    }

    std::size_t Size() const { return m_items.size(); }
    bool Empty() const { return m_items.empty(); }

    // Observation `index` as it was added; `out` is reused between calls.
    void Get(std::size_t index, SurveyObservation& out) const {
        const Compact& compact = m_items[index];
        out.target.assign(m_texts.Get(compact.target));
        if (compact.code == CTextArena::kNone) {
            out.code.reset();
        } else {
            out.code.emplace(m_texts.Get(compact.code));
        }
        out.station.reset();
        if (compact.station != kNoStation) out.station = static_cast<std::size_t>(compact.station);
        std::optional<double>* values[] = {&out.firstAngle, &out.secondAngle, &out.firstDistance,
                                           &out.secondDistance};
        for (int i = 0; i < 4; ++i) {
            values[i]->reset();
            if ((compact.present & (1u << i)) != 0) *values[i] = compact.values[i];
        }
    }

    void Clear() {
        m_items = {};
        m_texts.Clear();
    }

  private:
    static constexpr std::uint64_t kNoStation = ~std::uint64_t{0};

    struct Compact {
        CTextArena::Ref target = CTextArena::kNone;
        CTextArena::Ref code = CTextArena::kNone;
        std::uint64_t station = kNoStation;
        double values[4] = {};     // first and second angle, first and second distance
        std::uint8_t present = 0;  // bit i: values[i] was given
    };

    std::deque<Compact> m_items;
    CTextArena m_texts;
};

}  // namespace tsimport

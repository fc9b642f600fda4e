#include "tsimport/survey/Positions.h"

namespace tsimport {

void CPositions::Clear() {
    m_names.Clear();
    m_byName.Clear();
    m_places.Clear();
    m_z.Clear();
}

CPositions::Id CPositions::Name(std::string_view name) {
    const Id id = m_names.Add(name);
    if (id == m_byName.Size()) m_byName.Add();
    return id;
}

CPositions::Id CPositions::Find(std::string_view name) const { return m_names.Find(name); }

template <class Item>
CPositions::Id CPositions::Add(const Item& item, Id Firsts::*first, Id& name) {
    name = Name(item.name);
    if (!item.e || !item.n) return kNone;
    const Id place = m_places.Size();
    m_places.Add() = {*item.e, *item.n};
    if (m_heights) m_z.Add() = item.z ? *item.z : std::numeric_limits<double>::quiet_NaN();
    Id& known = m_byName[name].*first;
    if (known == kNone) known = place;
    return place;
}

CPositions::Id CPositions::Point(const SurveyPoint& point) {
    Id name = kNone;
    return Add(point, &Firsts::point, name);
}

CPositions::Id CPositions::Station(const SurveyStation& station) {
    Id name = kNone;
    return Add(station, &Firsts::station, name);
}

CPositions::Id CPositions::Point(const SurveyPoint& point, Id& name) {
    return Add(point, &Firsts::point, name);
}

CPositions::Id CPositions::Station(const SurveyStation& station, Id& name) {
    return Add(station, &Firsts::station, name);
}

CPositions::Id CPositions::Target(Id name) const {
    if (name == kNone) return kNone;
    const Firsts& firsts = m_byName[name];
    return firsts.point != kNone ? firsts.point : firsts.station;
}

CPositions::Id CPositions::StationOrPoint(Id name) const {
    if (name == kNone) return kNone;
    const Firsts& firsts = m_byName[name];
    return firsts.station != kNone ? firsts.station : firsts.point;
}

Position CPositions::At(Id place) const {
    Position at{m_places[place].e, m_places[place].n};
    if (m_heights && !std::isnan(m_z[place])) at.z = m_z[place];
    return at;
}

}  // namespace tsimport

#pragma once
// The host's property list: what the plug-in's settings page offers, and the user's choices that
// the page reads back on Apply.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/HostInterfaces.h"
#include "tsimport/survey/Units.h"
#include "tsimport/sys/Error.h"

namespace tsimport {

class CPropertyList final : public Plugin::IPropertyList {
  public:
    struct Choice {
        std::int32_t value;
        std::string caption;
    };
    struct Property {
        std::string group;
        std::int32_t id;
        std::string caption;
        std::vector<Choice> choices;
        std::int32_t shown;  // the value the page showed as current; need not be one of the choices
    };

    const std::vector<Property>& Properties() const { return m_properties; }
    const Property* Find(std::int32_t id) const;
    // The user's pick for property `id`; GetComboValue answers it instead of the shown value.
    void Choose(std::int32_t id, std::int32_t value) { m_chosen[id] = value; }

    void AddGroup(const platform::WChar* caption) override;
    // Copies the items' values and captions; it keeps no item.
    bool AddComboProperty(std::int32_t id, bool flag, const platform::WChar* caption,
                          Plugin::IEnumerator<Plugin::IComboItem*>* items, std::int32_t value) override;
    // The user's pick, or else the value shown; an id never offered is left unwritten.
    void GetComboValue(std::int32_t id, std::int32_t* value) override;

  private:
    std::string m_group;  // the caption of the group being filled; properties belong to it
    std::vector<Property> m_properties;
    std::map<std::int32_t, std::int32_t> m_chosen;
};

// Picks on `list` what "KEY=VALUE" asks for, as a user would in the property page: VALUE is the
// number or the caption of one of the choices offered. Throws CError otherwise.
void ChooseSetting(CPropertyList& list, std::string_view assignment);

// The page as the plug-in filled it: groups, properties and their choices, the current one marked.
std::string DescribePage(const CPropertyList& list);

}  // namespace tsimport

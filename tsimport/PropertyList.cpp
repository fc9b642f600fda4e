/*
 * Collects the settings page that the plug-in builds and answers for the user. AddGroup and
 * AddComboProperty append to the list in call order, and ChooseSetting then turns a KEY=VALUE text
 * into a choice that GetComboValue gives back in place of the value first shown. A setting can
 * therefore be chosen only after the plug-in has offered its property. DescribePage prints the
 * same list for reading. The table kSettingKeys ties property ids to the keys a user types.
 */
#include "tsimport/PropertyList.h"

#include <algorithm>
#include <charconv>

#include "platform/BStr.h"
#include "platform/Utf8.h"

namespace tsimport {

namespace {

// An id without a key gives an empty view, which DescribePage takes as the sign to print the bare
// id instead.
std::string_view KeyOf(std::int32_t propertyId) {
    for (const SettingKey& setting : kSettingKeys) {
        if (setting.propertyId == propertyId) return setting.key;
    }
    return {};
}

// Builds text such as "1 (First), 2 (Second)" for the error message, showing both forms that
// ChooseSetting accepts.
std::string ListChoices(const CPropertyList::Property& property) {
    std::string text;
    for (const CPropertyList::Choice& choice : property.choices) {
        if (!text.empty()) text += ", ";
        text += std::to_string(choice.value) + " (" + choice.caption + ")";
    }
    return text;
}

std::string ListKeys() {
    std::string text;
    for (const SettingKey& setting : kSettingKeys) {
        if (!text.empty()) text += ", ";
        text += setting.key;
    }
    return text;
}

}  // namespace

// Searches from the back, so when an id was offered twice the later entry wins. The result points
// into m_properties and is null for an id not offered.
const CPropertyList::Property* CPropertyList::Find(std::int32_t id) const {
    // The latest offer of a property is the one on screen.
    const auto found = std::find_if(m_properties.rbegin(), m_properties.rend(),
                                    [id](const Property& property) { return property.id == id; });
    return found == m_properties.rend() ? nullptr : &*found;
}

void CPropertyList::AddGroup(const platform::WChar* caption) {
    m_groups.push_back(platform::ToUtf8(caption));
}

bool CPropertyList::AddComboProperty(std::int32_t id, bool /*flag*/, const platform::WChar* caption,
                                     Plugin::IEnumerator<Plugin::IComboItem*>* items, std::int32_t value) {
    // The property takes the caption of the latest AddGroup, or an empty group when there was
    // none.
    Property property{
        m_groups.empty() ? std::string() : m_groups.back(), id, platform::ToUtf8(caption), {}, value};
    if (items != nullptr) {
        // The enumerator may already have been walked, so start it from the beginning.
        items->Reset();
        for (; items->IsValid(); items->MoveNext()) {
            Plugin::IComboItem* item = items->GetCurrent();
            if (item == nullptr) continue;
            const platform::CBStr text(item->GetText());
            property.choices.push_back({item->GetValue(), platform::ToUtf8(text.View())});
        }
    }
    m_properties.push_back(std::move(property));
    return true;
}

// A choice made by the user comes before the value shown. When the id is neither chosen nor
// offered, *value stays as the caller set it.
void CPropertyList::GetComboValue(std::int32_t id, std::int32_t* value) {
    if (value == nullptr) return;
    if (const auto chosen = m_chosen.find(id); chosen != m_chosen.end()) {
        *value = chosen->second;
    } else if (const Property* property = Find(id)) {
        *value = property->shown;
    }
}

void ChooseSetting(CPropertyList& list, std::string_view assignment) {
    // Only the first '=' splits the text, so a value may itself contain one: "a=b=c" gives key "a"
    // and value "b=c".
    const std::size_t equals = assignment.find('=');
    if (equals == std::string_view::npos) {
        throw CChoiceError("--set " + std::string(assignment) + ": expected KEY=VALUE");
    }
    const std::string_view key = assignment.substr(0, equals);
    const std::string_view value = assignment.substr(equals + 1);

    const auto setting = std::find_if(std::begin(kSettingKeys), std::end(kSettingKeys),
                                      [key](const SettingKey& candidate) { return candidate.key == key; });
    if (setting == std::end(kSettingKeys)) {
        throw CChoiceError("--set: unknown setting '" + std::string(key) + "'; the settings are " +
                           ListKeys());
    }
    const CPropertyList::Property* property = list.Find(setting->propertyId);
    if (property == nullptr) {
        throw CChoiceError("--set: the plug-in offers no property for " + std::string(key));
    }

    std::int32_t number = 0;
    const auto parsed = std::from_chars(value.data(), value.data() + value.size(), number);
    // The whole text has to be a number that fits 32 bits. "12a" parses as 12 but stops before the
    // end, so it can match only as a caption.
    const bool isNumber =
        !value.empty() && parsed.ec == std::errc() && parsed.ptr == value.data() + value.size();
    for (const CPropertyList::Choice& choice : property->choices) {
        // The first choice that fits by number or by exact caption wins; either way its number is
        // what gets stored.
        if ((isNumber && choice.value == number) || choice.caption == value) {
            list.Choose(property->id, choice.value);
            return;
        }
    }
    throw CChoiceError("--set: " + std::string(key) + " has no choice '" + std::string(value) +
                       "'; the choices are " + ListChoices(*property));
}

std::string DescribePage(const CPropertyList& list) {
    std::string text;
    std::string group;
    bool first = true;
    for (const CPropertyList::Property& property : list.Properties()) {
        // The flag makes the first property print its heading even when its group is empty and so
        // equals the initial value of `group`.
        if (first || property.group != group) {
            text += property.group + "\n";
            group = property.group;
            first = false;
        }
        const std::string_view key = KeyOf(property.id);
        text += "  " + (key.empty() ? "property " + std::to_string(property.id) : std::string(key)) + ": " +
                property.caption + "\n";
        bool shownOffered = false;
        for (const CPropertyList::Choice& choice : property.choices) {
            const bool current = choice.value == property.shown;
            shownOffered = shownOffered || current;
            text += std::string(current ? "    * " : "      ") + std::to_string(choice.value) + "  " +
                    choice.caption + "\n";
        }
        // The value shown may be missing from the choices; it still gets a starred line, so the
        // page does not hide it.
        if (!shownOffered) text += "    * " + std::to_string(property.shown) + "  (not offered)\n";
    }
    return text;
}

}  // namespace tsimport

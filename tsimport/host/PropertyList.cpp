#include "tsimport/host/PropertyList.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/BStr.h"
#include "platform/Utf8.h"

namespace tsimport {

namespace {

const UnitSetting* SettingOf(std::int32_t propertyId) {
    for (const UnitSetting& setting : kUnitSettings) {
        if (setting.propertyId == propertyId) return &setting;
    }
    return nullptr;
}

// What this host reads under each choice the page offers; shown beside the plug-in's captions.
std::string_view MeaningOf(std::int32_t propertyId, std::int32_t value) {
    const UnitSetting* setting = SettingOf(propertyId);
    if (setting == nullptr || value < 0 || static_cast<std::size_t>(value) > setting->choices.size())
        return {};
    if (value == 0) return "from the file's units header";
    return setting->choices[static_cast<std::size_t>(value - 1)].meaning;
}

std::string ListChoices(const CPropertyList::Property& property) {
    std::string text;
    for (const CPropertyList::Choice& choice : property.choices) {
        if (!text.empty()) text += ", ";
        text += std::to_string(choice.value) + " (" + choice.caption + ")";
    }
    return text;
}

// Cyrillic letters drawn like Latin ones, and those Latin ones; lower case, since capitals are
// folded onto them first.
constexpr std::u16string_view kCyrillicLookAlikes = u"авсенкмортх";
constexpr std::string_view kLatinLookAlikes = "abcehkmoptx";

// A caption as a user types it: without regard to case, and with the Cyrillic letters that look
// like Latin ones taken as those ("NEН" ends in a Cyrillic letter).
platform::WString CaptionKey(std::string_view caption) {
    platform::WString key = platform::FromUtf8(caption);
    for (platform::WChar& c : key) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<platform::WChar>(c - u'A' + u'a');
        } else if (c >= u'\u0410' && c <= u'\u042F') {  // А to Я
            c = static_cast<platform::WChar>(c + 0x20);
        } else if (c >= u'\u0400' && c <= u'\u040F') {  // Ѐ to Џ, Ё among them
            c = static_cast<platform::WChar>(c + 0x50);
        }
        if (const auto found = kCyrillicLookAlikes.find(static_cast<char16_t>(c));
            found != std::u16string_view::npos) {
            c = static_cast<platform::WChar>(kLatinLookAlikes[found]);
        }
    }
    return key;
}

std::string ListKeys() {
    std::string text;
    for (const UnitSetting& setting : kUnitSettings) {
        if (!text.empty()) text += ", ";
        text += setting.key;
    }
    return text;
}

}  // namespace

const CPropertyList::Property* CPropertyList::Find(std::int32_t id) const {
    // The latest offer of a property is the one on screen.
    const auto found = std::find_if(m_properties.rbegin(), m_properties.rend(),
                                    [id](const Property& property) { return property.id == id; });
    return found == m_properties.rend() ? nullptr : &*found;
}

void CPropertyList::AddGroup(const platform::WChar* caption) { m_group = platform::ToUtf8(caption); }

bool CPropertyList::AddComboProperty(std::int32_t id, bool /*flag*/, const platform::WChar* caption,
                                     Plugin::IEnumerator<Plugin::IComboItem*>* items, std::int32_t value) {
    Property property{m_group, id, platform::ToUtf8(caption), {}, value};
    if (items != nullptr) {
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

void CPropertyList::GetComboValue(std::int32_t id, std::int32_t* value) {
    if (value == nullptr) return;
    if (const auto chosen = m_chosen.find(id); chosen != m_chosen.end()) {
        *value = chosen->second;
    } else if (const Property* property = Find(id)) {
        *value = property->shown;
    }
}

void ChooseSetting(CPropertyList& list, std::string_view assignment) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string_view::npos) {
        throw CError(ExitStatus::Usage, "--set " + std::string(assignment) + ": expected KEY=VALUE");
    }
    const std::string_view key = assignment.substr(0, equals);
    const std::string_view value = assignment.substr(equals + 1);

    const auto setting = std::find_if(std::begin(kUnitSettings), std::end(kUnitSettings),
                                      [key](const UnitSetting& candidate) { return candidate.key == key; });
    if (setting == std::end(kUnitSettings)) {
        throw CError(ExitStatus::Usage,
                     "--set: unknown setting '" + std::string(key) + "'; the settings are " + ListKeys());
    }
    const CPropertyList::Property* property = list.Find(setting->propertyId);
    if (property == nullptr) {
        throw CError(ExitStatus::Usage, "--set: the plug-in offers no property for " + std::string(key));
    }

    std::int32_t number = 0;
    const auto parsed = std::from_chars(value.data(), value.data() + value.size(), number);
    const bool isNumber =
        !value.empty() && parsed.ec == std::errc() && parsed.ptr == value.data() + value.size();
    const platform::WString typed = CaptionKey(value);
    for (const CPropertyList::Choice& choice : property->choices) {
        if ((isNumber && choice.value == number) || CaptionKey(choice.caption) == typed) {
            list.Choose(property->id, choice.value);
            return;
        }
    }
    throw CError(ExitStatus::Usage, "--set: " + std::string(key) + " has no choice '" + std::string(value) +
                                        "'; the choices are " + ListChoices(*property));
}

std::string DescribePage(const CPropertyList& list) {
    std::string text;
    std::string group;
    bool first = true;
    for (const CPropertyList::Property& property : list.Properties()) {
        if (first || property.group != group) {
            text += property.group + "\n";
            group = property.group;
            first = false;
        }
        const UnitSetting* setting = SettingOf(property.id);
        text += "  " +
                (setting == nullptr ? "property " + std::to_string(property.id) : std::string(setting->key)) +
                ": " + property.caption + "\n";
        std::size_t captionWidth = 0;
        for (const CPropertyList::Choice& choice : property.choices) {
            captionWidth = std::max(captionWidth, platform::Utf8Characters(choice.caption));
        }
        bool shownOffered = false;
        for (const CPropertyList::Choice& choice : property.choices) {
            const bool current = choice.value == property.shown;
            shownOffered = shownOffered || current;
            text += std::string(current ? "    * " : "      ") + std::to_string(choice.value) + "  " +
                    choice.caption;
            const std::string_view meaning = MeaningOf(property.id, choice.value);
            if (!meaning.empty()) {
                text += std::string(captionWidth - platform::Utf8Characters(choice.caption) + 2, ' ');
                text += meaning;
            }
            text += "\n";
        }
        if (!shownOffered) text += "    * " + std::to_string(property.shown) + "  (not offered)\n";
    }
    return text;
}

}  // namespace tsimport

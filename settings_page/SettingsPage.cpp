#include "settings_page/SettingsPage.h"

#include <memory>
#include <vector>

#include "resources/StringTable.h"
#include "sdk/Enumerator.h"
#include "sdk/RefPtr.h"
#include "settings_page/ComboItem.h"

namespace {

using ItemVector = std::vector<Plugin::IComboItem*>;

// Holds one reference on each item for as long as the property is offered.
class COfferedItems {
  public:
    explicit COfferedItems(const SettingDescriptor& setting) {
        std::vector<platform::WString> captions;
        captions.reserve(setting.choices.size());
        for (const UnitChoice& choice : setting.choices) captions.push_back(LoadText(choice.captionId));
        m_owned.reserve(captions.size());
        m_items.reserve(captions.size());
        for (std::size_t i = 0; i < captions.size(); ++i) {
            auto item = Plugin::MakeRefCounted<Plugin::Detail::CComboItem>(setting.choices[i].value,
                                                                           captions[i].c_str());
            m_items.push_back(item.Get());
            m_owned.push_back(std::move(item));
        }
    }
    // Releases in offer order; items the host kept live on under its own references.
    ~COfferedItems() {
        for (auto& item : m_owned) item.Reset();
    }
    COfferedItems(const COfferedItems&) = delete;
    COfferedItems& operator=(const COfferedItems&) = delete;

    const ItemVector& Items() const noexcept { return m_items; }

  private:
    std::vector<Plugin::CRefPtr<Plugin::IComboItem>> m_owned;
    ItemVector m_items;  // the same items, as the enumerator hands them out
};

}  // namespace

void AttachUnitSettingsPage(Plugin::IPropertyList& list, const UnitSettings& settings) {
    list.AddGroup(LoadText(kUnitsGroupCaptionId).c_str());
    for (const SettingDescriptor& setting : kUnitSettings) {
        const COfferedItems items(setting);
        const platform::WString caption = LoadText(setting.captionId);
        Plugin::CEnumeratorImpl<ItemVector> enumerator(items.Items());
        list.AddComboProperty(setting.propertyId, true, caption.c_str(), &enumerator,
                              settings.*setting.field);
    }
}

void ApplyUnitSettingsPage(Plugin::IPropertyList& list, UnitSettings& settings) {
    for (const SettingDescriptor& setting : kUnitSettings) {
        std::int32_t value = settings.*setting.field;  // kept when the host leaves it unwritten
        list.GetComboValue(setting.propertyId, &value);
        settings.*setting.field = value;
    }
}

#pragma once
// The plug-in object as the host sees it: identity, settings, property page and import.
#include "sdk/HostInterfaces.h"
#include "sdk/Interfaces.h"
#include "sdk/RefCounted.h"
#include "unit_settings/UnitSettings.h"

// {A16C9E04-E372-4B38-AAFE-77959DCC08CD}
inline constexpr GUID kPluginId = {
    0xA16C9E04, 0xE372, 0x4B38, {0xAA, 0xFE, 0x77, 0x95, 0x9D, 0xCC, 0x08, 0xCD}};

class CFileImportPluginImpl : public Plugin::CPluginImpl<Plugin::IGroundBasedMIP>,
                              public Plugin::IPropertyListViewController {
  public:
    CFileImportPluginImpl() = default;

    Plugin::IRefCounted* GetInterface(std::int32_t code) override;
    BSTR GetName() override;
#ifdef __MINGW32__
    GUID* GetId(GUID* result) override;
#else
    GUID GetId() override;
#endif
    std::int32_t GetKind() override;
    void LoadSettings(Plugin::ISettingsReader* reader) override;
    void SaveSettings(Plugin::ISettingsWriter* writer) override;
    Plugin::IPropertyListViewController* GetPropertyListViewController() override;
    BSTR GetFileMask() override;
    BSTR GetFormatName() override;
    void Import(Plugin::IEnumerator<const platform::WChar*>* files,
                Plugin::IGroundBasedImportTarget* target) override;

    void Attach(Plugin::IPropertyList* list) override;
    bool CanApply() override;
    bool Validate() override;
    void Apply() override;
    void Cancel() override;

    // For tests and the host's diagnostics; the host itself reads settings through SaveSettings.
    const UnitSettings& Settings() const noexcept { return m_settings; }
    Plugin::IPropertyList* AttachedPropertyList() const noexcept { return m_propertyList; }

  private:
    void ImportFile(const platform::WChar* name, Plugin::IGroundBasedImportTarget* target) noexcept;

    Plugin::IPropertyList* m_propertyList = nullptr;  // borrowed from the last Attach
    UnitSettings m_settings;
};

// A new plug-in object carrying one reference for the caller: what CreatePlugin hands out; null
// when memory runs out.
Plugin::IGroundBasedMIP* NewPluginObject() noexcept;

#include "plugin/FileImportPlugin.h"

#include "import/ImportFile.h"
#include "platform/BStr.h"
#include "sdk/RefPtr.h"
#include "settings_page/SettingsPage.h"

namespace {
constexpr const platform::WChar* kName = TS_TEXT("TS 670/680");
constexpr const platform::WChar* kFileMask = TS_TEXT("*.txt");
constexpr std::int32_t kKind = 1;
}  // namespace

Plugin::IRefCounted* CFileImportPluginImpl::GetInterface(std::int32_t code) {
    if (code < 0 || code > 2) return nullptr;
    AddRef();
    return this;
}

BSTR CFileImportPluginImpl::GetName() { return platform::AllocHostString(kName); }

#ifdef __MINGW32__
GUID* CFileImportPluginImpl::GetId(GUID* result) {
    *result = kPluginId;
    return result;
}
#else
GUID CFileImportPluginImpl::GetId() { return kPluginId; }
#endif

std::int32_t CFileImportPluginImpl::GetKind() { return kKind; }

void CFileImportPluginImpl::LoadSettings(Plugin::ISettingsReader* reader) {
    UnitSettings loaded;
    for (const SettingDescriptor& setting : kUnitSettings) {
        loaded.*setting.field = reader->ReadInt(setting.key, setting.defaultValue);
    }
    m_settings = loaded;
}

void CFileImportPluginImpl::SaveSettings(Plugin::ISettingsWriter* writer) {
    for (const SettingDescriptor& setting : kUnitSettings) {
        writer->WriteInt(setting.key, m_settings.*setting.field);
    }
}

Plugin::IPropertyListViewController* CFileImportPluginImpl::GetPropertyListViewController() { return this; }

BSTR CFileImportPluginImpl::GetFileMask() { return platform::AllocHostString(kFileMask); }

BSTR CFileImportPluginImpl::GetFormatName() { return platform::AllocHostString(kName); }

void CFileImportPluginImpl::Import(Plugin::IEnumerator<const platform::WChar*>* files,
                                   Plugin::IGroundBasedImportTarget* target) {
    // A null name is the empty string, as for any OLE string: it cannot be opened, and that is
    // reported like any other name that cannot be.
    const auto current = [files] {
        const platform::WChar* name = files->GetCurrent();
        return name != nullptr ? name : TS_TEXT("");
    };
    files->Reset();
    while (files->IsValid()) {
        target->BeginFile(current());
        const platform::WString name = current();
        ImportFile(name.c_str(), target);
        files->MoveNext();
    }
}

void CFileImportPluginImpl::ImportFile(const platform::WChar* name,
                                       Plugin::IGroundBasedImportTarget* target) {
    ::ImportFile(name, target, m_settings);
}

void CFileImportPluginImpl::Attach(Plugin::IPropertyList* list) {
    m_propertyList = list;
    AttachUnitSettingsPage(*list, m_settings);
}

bool CFileImportPluginImpl::CanApply() { return true; }

bool CFileImportPluginImpl::Validate() { return true; }

void CFileImportPluginImpl::Apply() {
    // Without an attached list there is nothing the user could have chosen.
    if (m_propertyList != nullptr) ApplyUnitSettingsPage(*m_propertyList, m_settings);
}

void CFileImportPluginImpl::Cancel() {}

Plugin::IGroundBasedMIP* NewPluginObject() {
    return Plugin::MakeRefCounted<CFileImportPluginImpl>().Detach();
}

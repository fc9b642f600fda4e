#include "plugin/FileImportPlugin.h"

#include "import/ImportFile.h"
#include "platform/BStr.h"
#include "resources/StringTable.h"
#include "sdk/RefPtr.h"
#include "settings_page/SettingsPage.h"

namespace {
constexpr const platform::WChar* kName = TS_TEXT("TS 670/680");
constexpr const platform::WChar* kFileMask = TS_TEXT("*.txt");
constexpr std::int32_t kKind = 1;

// Runs the body of a method that the host calls and gives `failed` for any exception: a host
// written in C, or built by another compiler, cannot catch ours, and would end.
template <class Result, class Body>
Result Guarded(Result failed, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

template <class Body>
void Guarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing may reach the host
    }
}

// Tells the target that the file as a whole was not imported; what it learned of the file before
// stays as it is.
void ReportNotImported(Plugin::IGroundBasedImportTarget* target) noexcept {
    Guarded([target] {
        target->SetCurrentLine(-1);
        target->ReportError(LoadText(StringId::CannotOpenFile).c_str());
    });
}
}  // namespace

Plugin::IRefCounted* CFileImportPluginImpl::GetInterface(std::int32_t code) {
    if (code < 0 || code > 2) return nullptr;
    AddRef();
    return this;
}

BSTR CFileImportPluginImpl::GetName() {
    return Guarded<BSTR>(nullptr, [] { return platform::AllocHostString(kName); });
}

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
    // A reader that fails leaves the settings as they were, not half loaded.
    Guarded([&] {
        UnitSettings loaded;
        for (const SettingDescriptor& setting : kUnitSettings) {
            loaded.*setting.field = reader->ReadInt(setting.key, setting.defaultValue);
        }
        m_settings = loaded;
    });
}

void CFileImportPluginImpl::SaveSettings(Plugin::ISettingsWriter* writer) {
    Guarded([&] {
        for (const SettingDescriptor& setting : kUnitSettings) {
            writer->WriteInt(setting.key, m_settings.*setting.field);
        }
    });
}

Plugin::IPropertyListViewController* CFileImportPluginImpl::GetPropertyListViewController() { return this; }

BSTR CFileImportPluginImpl::GetFileMask() {
    return Guarded<BSTR>(nullptr, [] { return platform::AllocHostString(kFileMask); });
}

BSTR CFileImportPluginImpl::GetFormatName() {
    return Guarded<BSTR>(nullptr, [] { return platform::AllocHostString(kName); });
}

void CFileImportPluginImpl::Import(Plugin::IEnumerator<const platform::WChar*>* files,
                                   Plugin::IGroundBasedImportTarget* target) {
    // A null name is the empty string, as for any OLE string: it cannot be opened, and that is
    // reported like any other name that cannot be.
    const auto current = [files] {
        const platform::WChar* name = files->GetCurrent();
        return name != nullptr ? name : TS_TEXT("");
    };
    // An enumerator or a target that fails outside a file's import ends the import quietly: there
    // is no file left to tell the target about.
    Guarded([&] {
        files->Reset();
        while (files->IsValid()) {
            target->BeginFile(current());
            ImportFile(current(), target);
            files->MoveNext();
        }
    });
}

void CFileImportPluginImpl::ImportFile(const platform::WChar* current,
                                       Plugin::IGroundBasedImportTarget* target) noexcept {
    // A file that fails in any other way than its content (memory runs out, a line cannot be
    // decoded, a host call fails) is one that was not imported; everything it held is released on
    // the way out, and the next file goes on.
    try {
        const platform::WString name = current;
        ::ImportFile(name.c_str(), target, m_settings);
    } catch (...) {
        ReportNotImported(target);
    }
}

void CFileImportPluginImpl::Attach(Plugin::IPropertyList* list) {
    m_propertyList = list;
    Guarded([&] { AttachUnitSettingsPage(*list, m_settings); });
}

bool CFileImportPluginImpl::CanApply() { return true; }

bool CFileImportPluginImpl::Validate() { return true; }

void CFileImportPluginImpl::Apply() {
    // Without an attached list there is nothing the user could have chosen.
    if (m_propertyList != nullptr) Guarded([this] { ApplyUnitSettingsPage(*m_propertyList, m_settings); });
}

void CFileImportPluginImpl::Cancel() {}

Plugin::IGroundBasedMIP* NewPluginObject() noexcept {
    // Without memory for the object the host gets none, never an exception.
    return Guarded<Plugin::IGroundBasedMIP*>(
        nullptr, [] { return Plugin::MakeRefCounted<CFileImportPluginImpl>().Detach(); });
}

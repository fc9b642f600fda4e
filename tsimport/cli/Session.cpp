// A run of tsimport with the module loaded: the settings flow, then the command.
#include "platform/Module.h"
#include "platform/Utf8.h"
#include "sdk/RefPtr.h"
#include "tsimport/cli/Commands.h"
#include "tsimport/host/SettingsStore.h"
#include "tsimport/survey/SafeText.h"
#include "tsimport/survey/Units.h"
#include "tsimport/sys/Console.h"
#include "tsimport/sys/System.h"

namespace tsimport {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> SettingsPath(const Options& options) {
    if (!options.settings.empty()) return sys::PathFromUtf8(options.settings);
    const auto directory = sys::UserConfigDirectory();
    if (!directory) return std::nullopt;
    return *directory / "tsimport" / "settings.ini";
}

// The settings file as the plug-in reads it, but a unit setting that is none of its choices
// (edited by hand, or by another version) is said, and read as missing: the plug-in takes its
// default, and --save writes that, never the value it could not use.
class CCheckedSettings final : public Plugin::ISettingsReader {
  public:
    CCheckedSettings(Plugin::ISettingsReader& inner, fs::path path)
        : m_inner(inner), m_path(std::move(path)) {}

    std::int32_t ReadInt(const platform::WChar* key, std::int32_t defaultValue) override {
        const std::int32_t value = m_inner.ReadInt(key, defaultValue);
        const std::string name = platform::ToUtf8(key);
        for (const UnitSetting& setting : kUnitSettings) {
            const auto last = static_cast<std::int32_t>(setting.choices.size());
            if (setting.key != name || (value >= 0 && value <= last)) continue;
            sys::Write(stderr, "tsimport: warning: settings file " + ForTerminal(sys::PathToUtf8(m_path)) +
                                   ": " + name + "=" + std::to_string(value) +
                                   " is none of its choices (0 to " + std::to_string(last) +
                                   "); the default is used in its place\n");
            return defaultValue;
        }
        return value;
    }

  private:
    Plugin::ISettingsReader& m_inner;
    fs::path m_path;
};

// Loads the settings file, applies --set as a user at the page would, and saves with --save.
void ApplySettings(Plugin::IGroundBasedMIP& plugin, const Options& options, CPropertyList& choices) {
    const auto settingsPath = SettingsPath(options);
    CIniSettings store(GuidText(Plugin::PluginIdOf(plugin)));
    if (settingsPath) store.Load(*settingsPath);
    // A unit never saved is read as each file's header gives it: a file says what it is in, and a
    // unit fixed against it is the user's choice to make (--set, --save), not ours.
    for (const UnitSetting& unit : kUnitSettings) store.DefaultTo(std::string(unit.key), 0);
    CCheckedSettings checked(store, settingsPath.value_or(fs::path()));
    plugin.LoadSettings(&checked);

    if (!options.assignments.empty()) {
        // As a user would: open the page, pick the values, press Apply.
        Plugin::IPropertyListViewController* controller = plugin.GetPropertyListViewController();
        controller->Attach(&choices);
        for (const std::string& assignment : options.assignments) ChooseSetting(choices, assignment);
        controller->Apply();
    }
    if (options.save) {
        if (!settingsPath)
            throw CError(ExitStatus::Usage, "--save: no settings file; give one with --settings");
        plugin.SaveSettings(&store);
        store.Save(*settingsPath);
    }
}

}  // namespace

ExitStatus RunSession(const Options& options, bool unitsCommand, bool infoCommand) {
    const fs::path modulePath =
        options.module.empty() ? sys::DefaultModulePath() : sys::PathFromUtf8(options.module);
    std::string reason;
    const auto module = platform::CModule::Load(modulePath, reason);
    if (!module) {
        std::error_code error;
        if (options.module.empty() && !fs::exists(modulePath, error))
            reason += "; " + sys::MissingModuleAdvice();
        throw CError(ExitStatus::Usage, "cannot load module " + sys::PathToUtf8(modulePath) + ": " + reason);
    }
    const auto create = module->FunctionAs<CreatePluginFunction>("CreatePlugin");
    if (create == nullptr)
        throw CError(ExitStatus::Usage, sys::PathToUtf8(modulePath) + " exports no CreatePlugin");

    // The plug-in keeps the last attached list until it goes, so the lists outlive it.
    CPropertyList choices;
    CPropertyList page;
    const auto plugin = Plugin::CRefPtr<Plugin::IGroundBasedMIP>::Adopt(create());
    if (!plugin) {
        throw CError(ExitStatus::Usage,
                     "CreatePlugin of " + sys::PathToUtf8(modulePath) + " returned no plug-in");
    }
    ApplySettings(*plugin, options, choices);

    if (options.version) return VersionCommand(*plugin, options, modulePath);
    if (infoCommand) return InfoCommand(*plugin, options);
    if (unitsCommand) return UnitsCommand(*plugin, options, page);
    if (options.files.empty()) return ExitStatus::Success;  // only settings were asked for
    return ImportCommand(*plugin, options);
}

}  // namespace tsimport

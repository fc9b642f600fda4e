#pragma once
// The commands of tsimport, one file each; they throw CError for what stops them.
#include <filesystem>
#include <string>
#include <vector>

#include "sdk/Interfaces.h"
#include "tsimport/cli/Options.h"
#include "tsimport/host/PropertyList.h"
#include "tsimport/sys/Error.h"

namespace CLI {
class App;
}

namespace tsimport {

// Imports the files of `options` and writes them in the format asked for.
ExitStatus ImportCommand(Plugin::IGroundBasedMIP& plugin, const Options& options);
// The settings page as the plug-in fills it in `page`, each choice explained.
ExitStatus UnitsCommand(Plugin::IGroundBasedMIP& plugin, const Options& options, CPropertyList& page);
// The plug-in's name, identifier, kind, file mask and format.
ExitStatus InfoCommand(Plugin::IGroundBasedMIP& plugin, const Options& options);
// --version: tsimport's version and the module's.
ExitStatus VersionCommand(Plugin::IGroundBasedMIP& plugin, const Options& options,
                          const std::filesystem::path& modulePath);
// The help of `app`, or of the command named `topic`.
ExitStatus HelpCommand(const CLI::App& app, const std::vector<const CLI::App*>& commands,
                       const std::string& topic);

// Loads the module, applies the settings asked for and runs the command that `options` and the
// flags name; the import when none does.
ExitStatus RunSession(const Options& options, bool unitsCommand, bool infoCommand);

// Writes `text` where -o says, replacing a file only when all of it was written.
void WriteOutput(const Options& options, const std::string& text);
// How the plug-in's identifier is written, also as the section of the settings file.
std::string GuidText(const GUID& id);

}  // namespace tsimport

// info and --version: what the module says of itself.
#include <cstdio>

#include "platform/BStr.h"
#include "platform/Utf8.h"
#include "tsimport/cli/Commands.h"
#include "tsimport/survey/SafeText.h"
#include "tsimport/sys/Output.h"
#include "tsimport/sys/System.h"

namespace tsimport {
namespace {

std::string HostString(BSTR text) { return platform::ToUtf8(platform::CBStr(text).View()); }

}  // namespace

std::string GuidText(const GUID& id) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(id.Data1), static_cast<unsigned>(id.Data2),
                  static_cast<unsigned>(id.Data3), id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3],
                  id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

void WriteOutput(const Options& options, const std::string& text) {
    const auto output = OpenOutput(options.output, OutputKind::Stream);
    output->FilterOnTerminal(&ForTerminalLines);
    output->Stream()->write(text.data(), static_cast<std::streamsize>(text.size()));
    output->Commit();
}

ExitStatus InfoCommand(Plugin::IGroundBasedMIP& plugin, const Options& options) {
    std::string text;
    text += "Name: " + HostString(plugin.GetName()) + "\n";
    text += "Identifier: " + GuidText(Plugin::PluginIdOf(plugin)) + "\n";
    text += "Kind: " + std::to_string(plugin.GetKind()) + "\n";
    text += "File mask: " + HostString(plugin.GetFileMask()) + "\n";
    text += "Format name: " + HostString(plugin.GetFormatName()) + "\n";
    WriteOutput(options, text);
    return ExitStatus::Success;
}

ExitStatus VersionCommand(Plugin::IGroundBasedMIP& plugin, const Options& options,
                          const std::filesystem::path& modulePath) {
    std::string text = "tsimport " TSIMPORT_VERSION "\n";
    text += "Module: " + sys::PathToUtf8(modulePath) + "\n";
    text += "Module name: " + HostString(plugin.GetName()) + "\n";
    const auto fileVersion = sys::ModuleFileVersion(modulePath);
    text += "Module file version: " + fileVersion.value_or("none recorded") + "\n";
    WriteOutput(options, text);
    return ExitStatus::Success;
}

}  // namespace tsimport

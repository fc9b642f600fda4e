// tsimport: the reference host. Loads the import module as a host application does and imports
// survey files with it, talking to the plug-in only through its interfaces.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tsimport/cli/Commands.h"
#include "tsimport/cli/Options.h"
#include "tsimport/sys/System.h"

namespace tsimport {
namespace {

ExitStatus Main(std::vector<std::string> arguments) {
    CLI::App app{"Imports TS 670/680 survey files through the import module, as a host application does."};
    app.name("tsimport");
    // Options begin with - or --, also on Windows, so that a path may begin with /.
    app.allow_windows_style_options(false);
    Options options;
    AddOptions(app, options);

    auto* importCommand =
        app.add_subcommand("import", "Imports FILE... (the default command)")->fallthrough();
    importCommand->add_option("files", options.files, "Survey files to import");
    auto* units = app.add_subcommand("units", "Shows the plug-in's unit settings page")->fallthrough();
    auto* info =
        app.add_subcommand("info", "Shows the plug-in's name, identifier, kind, file mask and format")
            ->fallthrough();
    auto* help = app.add_subcommand("help", "Shows this help, or that of COMMAND");
    std::string helpTopic;
    help->add_option("COMMAND", helpTopic, "import, units or info");
    app.require_subcommand(0, 1);
    app.footer(
        "Exit status: 0 without errors, 1 when a file reported errors, 2 for usage, loading or output "
        "errors, "
        "3 when the work could not be completed (out of memory, interrupted).");

    if (arguments.size() <= 1) {
        std::fputs(app.help().c_str(), stderr);
        return ExitStatus::Usage;
    }
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? ExitStatus::Success : ExitStatus::Usage;
    }
    if (help->parsed()) return HelpCommand(app, {importCommand, units, info}, helpTopic);
    options.files = sys::ExpandWildcards(options.files);
    CheckOptions(options, units->parsed(), info->parsed());
    return RunSession(options, units->parsed(), info->parsed());
}

}  // namespace
}  // namespace tsimport

// The one place where an error becomes an exit status; nothing escapes.
int main(int argc, char** argv) {
    using tsimport::ExitStatus;
    try {
        tsimport::sys::PrepareStandardStreams();
        return static_cast<int>(tsimport::Main(tsimport::sys::Utf8Arguments(argc, argv)));
    } catch (const tsimport::CError& e) {
        std::fprintf(stderr, "tsimport: %s\n", e.what());
        return static_cast<int>(e.Status());
    } catch (const std::bad_alloc&) {
        std::fputs("tsimport: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tsimport: %s\n", e.what());
    } catch (...) {
        std::fputs("tsimport: an unknown failure\n", stderr);
    }
    return static_cast<int>(ExitStatus::NotCompleted);
}

// tsimport: the reference host. Loads the import module as a host application does and imports
// survey files with it, talking to the plug-in only through its interfaces.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tsimport/cli/Commands.h"
#include "tsimport/cli/Options.h"
#include "tsimport/survey/SafeText.h"
#include "tsimport/sys/Console.h"
#include "tsimport/sys/FileStream.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/Watchdog.h"

namespace tsimport {
namespace {

// Whether the help will be shown: with no arguments, or asked for.
bool ShowsHelp(const std::vector<std::string>& arguments) {
    return arguments.size() <= 1 ||
           std::any_of(arguments.begin() + 1, arguments.end(), [](const std::string& a) {
               return a == "--help" || a == "-h" || a == "/?" || a == "-?" || a == "help";
           });
}

ExitStatus Main(std::vector<std::string> arguments) {
    CLI::App app{"Imports TS 670/680 survey files through the import module, as a host application does."};
    app.name("tsimport");
    // Options begin with - or --, also on Windows, so that a path may begin with /.
    app.allow_windows_style_options(false);
    Options options;
    AddOptions(app, options, ShowsHelp(arguments));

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
        "Exit status: 0 without errors, 1 when a file reported errors (or warnings, with --strict), 2 for "
        "usage, loading or output "
        "errors, "
        "3 when the work could not be completed (out of memory, interrupted).");

    if (arguments.size() <= 1) {
        sys::Write(stderr, app.help());
        return ExitStatus::Usage;
    }
    // The question Windows programs answer with their help.
    if (std::any_of(arguments.begin() + 1, arguments.end(),
                    [](const std::string& argument) { return argument == "/?" || argument == "-?"; })) {
        sys::Write(stdout, app.help());
        return ExitStatus::Success;
    }
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        CFileStream out(stdout), err(stderr);
        const int status = app.exit(e, out, err);
        out.flush();
        err.flush();
        return status == 0 ? ExitStatus::Success : ExitStatus::Usage;
    }
    if (help->parsed()) return HelpCommand(app, {importCommand, units, info}, helpTopic);
    options.files = sys::ExpandWildcards(options.files);
    CheckOptions(options, units->parsed(), info->parsed());
    return RunSession(options, units->parsed(), info->parsed());
}

}  // namespace
}  // namespace tsimport

namespace {

// Names from the command line and from files, shown as a terminal can take them.
void PrintError(const std::string& message) {
    tsimport::sys::Write(stderr, "tsimport: " + tsimport::ForTerminal(message) + "\n");
}

// The one place where an error becomes an exit status; nothing escapes. Started by a click, with
// nothing to import, tsimport shows its help.
int Run(int argc, char** argv, bool clicked) {
    using tsimport::ExitStatus;
    try {
        // From the start, so that an interrupt never leaves a temporary file behind.
        tsimport::sys::WatchInterrupts();
        std::vector<std::string> arguments = tsimport::sys::Utf8Arguments(argc, argv);
        if (clicked && arguments.size() <= 1) arguments.emplace_back("--help");
        return static_cast<int>(tsimport::Main(std::move(arguments)));
    } catch (const tsimport::CError& e) {
        PrintError(e.what());
        return static_cast<int>(e.Status());
    } catch (const std::bad_alloc&) {
        PrintError("out of memory");
    } catch (const std::exception& e) {
        PrintError(e.what());
    } catch (...) {
        PrintError("an unknown failure");
    }
    return static_cast<int>(ExitStatus::NotCompleted);
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: a signal in the first moments would otherwise end the process at once.
    tsimport::sys::CatchInterrupts();
    tsimport::sys::PrepareStandardStreams();
    // Started by a click (or with files dropped on it), the window would close at once: what
    // tsimport shows stays until the user has read it. An option means a script, a shortcut or a
    // scheduled task that someone wrote, where nobody may be there to press a key.
    const bool clicked = tsimport::sys::HasOwnConsoleWindow();
    const bool optionGiven = std::any_of(argv + std::min(argc, 1), argv + argc,
                                         [](const char* argument) { return argument[0] == '-'; });
    const int status = Run(argc, argv, clicked);
    if (clicked && !optionGiven) tsimport::sys::WaitForKey();
    return status;
}

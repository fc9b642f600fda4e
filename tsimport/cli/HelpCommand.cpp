// help: the help of tsimport or of one command, as COMMAND --help shows it.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "tsimport/cli/Commands.h"
#include "tsimport/sys/Console.h"

namespace tsimport {

ExitStatus HelpCommand(const CLI::App& app, const std::vector<const CLI::App*>& commands,
                       const std::string& topic) {
    // The formatter itself: App::help would show the help of the command just parsed, "help".
    const auto show = [&app](const CLI::App* command, const std::string& name) {
        sys::Write(stdout, app.get_formatter()->make_help(command, name, CLI::AppFormatMode::Normal));
        return ExitStatus::Success;
    };
    if (topic.empty() || topic == "help") return show(&app, "tsimport");
    std::string names;
    for (const CLI::App* command : commands) {
        if (command->get_name() == topic) return show(command, "tsimport " + topic);
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    throw CError(ExitStatus::Usage, "help: no command '" + topic + "'; the commands are " + names);
}

}  // namespace tsimport

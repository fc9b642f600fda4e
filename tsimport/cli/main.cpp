// tsimport: the reference host. Loads the import module as a host application does and imports
// survey files with it, talking to the plug-in only through its interfaces.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/BStr.h"
#include "platform/Module.h"
#include "platform/Utf8.h"
#include "sdk/Enumerator.h"
#include "sdk/Interfaces.h"
#include "sdk/RefPtr.h"
#include "tsimport/cli/ConsoleReporter.h"
#include "tsimport/formats/Formats.h"
#include "tsimport/host/ChangeWatch.h"
#include "tsimport/host/PropertyList.h"
#include "tsimport/host/SettingsStore.h"
#include "tsimport/host/SurveyTarget.h"
#include "tsimport/host/TraceTarget.h"
#include "tsimport/sys/Output.h"
#include "tsimport/sys/System.h"
#if TS_WITH_GDAL
#include "tsimport/formats/gdal/CoordinateSystems.h"
#endif

namespace tsimport {
namespace {

namespace fs = std::filesystem;

constexpr int kSuccess = 0;
constexpr int kFileErrors = 1;
constexpr int kUsageError = 2;    // also a module that cannot be loaded and output that cannot be written
constexpr int kNotCompleted = 3;  // out of memory, interrupted

struct Options {
    std::string module;
    std::string settings;
    std::vector<std::string> assignments;
    bool save = false;
    std::string format;
    std::string output;
    bool trace = false;
    bool version = false;
    std::string crs;
    std::string toCrs;
    std::string layer;  // a key of kLayers, or empty
    std::vector<std::string> files;
};

// The values of --layer.
const std::map<std::string, Layer> kLayers = {{"points", Layer::Points},
                                              {"stations", Layer::Stations},
                                              {"observations", Layer::Observations},
                                              {"errors", Layer::Errors}};

// Thrown for anything that stops tsimport before it could do its work: exit status 2.
class CUsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The work was begun and could not be completed: exit status 3.
class CNotCompleted : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::string GuidText(const GUID& id) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(id.Data1), static_cast<unsigned>(id.Data2),
                  static_cast<unsigned>(id.Data3), id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3],
                  id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

std::string HostString(BSTR text) { return platform::ToUtf8(platform::CBStr(text).View()); }

void WriteOutput(const Options& options, const std::string& text) {
    COutput output(options.output, true);
    output.Stream()->write(text.data(), static_cast<std::streamsize>(text.size()));
    output.Commit();
}

std::optional<fs::path> SettingsPath(const Options& options) {
    if (!options.settings.empty()) return sys::PathFromUtf8(options.settings);
    const auto directory = sys::UserConfigDirectory();
    if (!directory) return std::nullopt;
    return *directory / "tsimport" / "settings.ini";
}

std::string Info(Plugin::IGroundBasedMIP& plugin) {
    std::string text;
    text += "Name: " + HostString(plugin.GetName()) + "\n";
    text += "Identifier: " + GuidText(Plugin::PluginIdOf(plugin)) + "\n";
    text += "Kind: " + std::to_string(plugin.GetKind()) + "\n";
    text += "File mask: " + HostString(plugin.GetFileMask()) + "\n";
    text += "Format name: " + HostString(plugin.GetFormatName()) + "\n";
    return text;
}

// The format's writer; with --to-crs, behind the transformation from --crs.
std::unique_ptr<ISurveyWriter> MakeWriter(const FormatRow& format, [[maybe_unused]] const Options& options,
                                          const WriterSink& sink) {
    WriterOptions writerOptions;
    if (!options.layer.empty()) writerOptions.layer = kLayers.at(options.layer);
    std::optional<CoordinateSystem> from, to;
#if TS_WITH_GDAL
    if (!options.crs.empty()) from = ParseCoordinateSystem(options.crs);
    if (!options.toCrs.empty()) {
        if (!from) throw CUsageError("--to-crs needs --crs, the coordinate system of the survey");
        to = ParseCoordinateSystem(options.toCrs);
    }
#endif
    writerOptions.crs = to ? to : from;
    auto writer = format.create(WriterSetup{sink, writerOptions});
#if TS_WITH_GDAL
    if (to) writer = TransformingWriter(std::move(writer), *from, *to);
#endif
    return writer;
}

int Import(Plugin::IGroundBasedMIP& plugin, const Options& options) {
    const FormatRow& format = *FindFormat(options.trace ? "trace" : options.format);
    const bool toStream = format.sink == SinkKind::Stream;
    // CSV is a single table; the other formats hold every layer they can.
    if (!options.layer.empty() && format.name != "csv") throw CUsageError("--layer is for --format csv");
    const Need needs = options.layer.empty() ? format.needs : NeedOf(kLayers.at(options.layer));
    if (!toStream && (options.output.empty() || options.output == "-")) {
        throw CUsageError("--format " + std::string(format.name) + " writes a file: give it with -o FILE");
    }
    // Standard input is read before anything is written, and at most once.
    std::optional<CStandardInputCopy> standardInput;
    if (std::find(options.files.begin(), options.files.end(), "-") != options.files.end()) {
        standardInput.emplace();
    }
    COutput output(options.output, toStream);
    std::unique_ptr<ISurveyWriter> writer;
    try {
        writer = MakeWriter(format, options, WriterSink{output.Stream(), output.TemporaryPath()});
    } catch (const CFormatUsageError& e) {
        throw CUsageError(e.what());
    }

    CConsoleReporter reporter(stderr, sys::IsTerminal(stderr));
    CChangeWatch watch(reporter);
    CSurveyTarget target(*writer, needs, &watch);
    sys::CatchInterrupts();
    CTraceTarget trace(target, *writer);
    std::vector<platform::WString> names;
    for (const std::string& name : options.files) {
        if (name == "-" && standardInput) {
            names.push_back(platform::FromUtf8(sys::PathToUtf8(standardInput->Path())));
            target.ShowAs(names.back(), "-");
            trace.ShowAs(names.back(), "-");
        } else {
            names.push_back(platform::FromUtf8(name));
        }
    }
    Plugin::CNameEnumerator files(names);

    bool stopped = false;
    try {
        plugin.Import(&files, Has(format.needs, Need::HostCalls)
                                  ? static_cast<Plugin::IGroundBasedImportTarget*>(&trace)
                                  : &target);
    } catch (const std::bad_alloc&) {
        reporter.ClearBar();
        throw CNotCompleted("out of memory while importing " + target.CurrentFile().name);
    } catch (const CInterrupted&) {
        reporter.ClearBar();
        throw CNotCompleted("interrupted while importing " + target.CurrentFile().name);
    } catch (const std::exception& e) {
        // The plug-in gives up on the remaining files; what it imported so far is still shown.
        reporter.ClearBar();
        std::fprintf(stderr, "tsimport: the import stopped: %s\n", e.what());
        stopped = true;
    }
    watch.Finish();
    reporter.ClearBar();
    try {
        target.EndImport();
        writer->Finish();
        writer.reset();  // a writer to a path closes its file here
        output.Commit();
    } catch (const std::bad_alloc&) {
        throw CNotCompleted("out of memory while writing " + std::string(format.name));
    } catch (const CWriteError& e) {
        throw COutputError("cannot write " +
                           (options.output.empty() ? std::string("standard output") : options.output) + ": " +
                           e.what());
    }
    return reporter.AnyError() || stopped ? kFileErrors : kSuccess;
}

// Refuses an output file that is one of the input files, before anything is read.
void CheckOutputIsNoInput(const Options& options) {
    if (options.output.empty() || options.output == "-") return;
    const fs::path output = sys::PathFromUtf8(options.output);
    for (const std::string& file : options.files) {
        if (file == "-") continue;
        std::error_code error;
        if (fs::equivalent(output, sys::PathFromUtf8(file), error)) {
            throw CUsageError("-o " + options.output + " is one of the files to import");
        }
    }
}

std::string Version(const fs::path& modulePath, Plugin::IGroundBasedMIP& plugin) {
    std::string text = "tsimport " TSIMPORT_VERSION "\n";
    text += "Module: " + sys::PathToUtf8(modulePath) + "\n";
    text += "Module name: " + HostString(plugin.GetName()) + "\n";
    const auto fileVersion = sys::ModuleFileVersion(modulePath);
    text += "Module file version: " + fileVersion.value_or("none recorded") + "\n";
    return text;
}

int Run(const Options& options, bool unitsCommand, bool infoCommand) {
    const fs::path modulePath =
        options.module.empty() ? sys::DefaultModulePath() : sys::PathFromUtf8(options.module);
    std::string reason;
    const auto module = platform::CModule::Load(modulePath, reason);
    if (!module) throw CUsageError("cannot load module " + sys::PathToUtf8(modulePath) + ": " + reason);
    const auto create = module->FunctionAs<CreatePluginFunction>("CreatePlugin");
    if (create == nullptr) throw CUsageError(sys::PathToUtf8(modulePath) + " exports no CreatePlugin");

    // The plug-in keeps the last attached list until it goes, so the lists outlive it.
    CPropertyList choices;
    CPropertyList page;
    const auto plugin = Plugin::CRefPtr<Plugin::IGroundBasedMIP>::Adopt(create());
    if (!plugin) throw CUsageError("CreatePlugin of " + sys::PathToUtf8(modulePath) + " returned no plug-in");

    const auto settingsPath = SettingsPath(options);
    CIniSettings store(GuidText(Plugin::PluginIdOf(*plugin)));
    try {
        if (settingsPath) store.Load(*settingsPath);
    } catch (const CSettingsError& e) {
        throw CUsageError(e.what());
    }
    plugin->LoadSettings(&store);

    Plugin::IPropertyListViewController* controller = plugin->GetPropertyListViewController();
    if (!options.assignments.empty()) {
        // As a user would: open the page, pick the values, press Apply.
        controller->Attach(&choices);
        try {
            for (const std::string& assignment : options.assignments) ChooseSetting(choices, assignment);
        } catch (const CChoiceError& e) {
            throw CUsageError(e.what());
        }
        controller->Apply();
    }
    if (options.save) {
        if (!settingsPath) throw CUsageError("--save: no settings file; give one with --settings");
        plugin->SaveSettings(&store);
        try {
            store.Save(*settingsPath);
        } catch (const CSettingsError& e) {
            throw CUsageError(e.what());
        }
    }

    if (options.version) {
        WriteOutput(options, Version(modulePath, *plugin));
        return kSuccess;
    }
    if (infoCommand) {
        WriteOutput(options, Info(*plugin));
        return kSuccess;
    }
    if (unitsCommand) {
        controller->Attach(&page);
        WriteOutput(options, DescribePage(page));
        return kSuccess;
    }
    if (options.files.empty()) return kSuccess;  // only settings were asked for
    return Import(*plugin, options);
}

int Main(std::vector<std::string> arguments) {
    CLI::App app{"Imports TS 670/680 survey files through the import module, as a host application does."};
    app.name("tsimport");
    // Options begin with - or --, also on Windows, so that a path may begin with /.
    app.allow_windows_style_options(false);
    Options options;
    app.add_option(
        "--module", options.module,
        "The import module to load (default: the one next to tsimport, or the one installed with it)");
    app.add_option(
        "--settings", options.settings,
        "Settings file (default: $XDG_CONFIG_HOME/tsimport/settings.ini or ~/.config/tsimport/settings.ini)");
    app.add_option(
           "--set", options.assignments,
           "Sets KEY to VALUE for this run through the plug-in's settings page; KEY is AngleUnit, DistUnit, "
           "PressureUnit, TempUnit or CoordOrder, VALUE the number or caption of a choice (see 'units')")
        ->allow_extra_args(false);
    app.add_flag("--save", options.save, "Saves the settings in force to the settings file");
    std::vector<std::string> formatNames;
    std::string formatHelp = "Output format:";
    for (const FormatRow& row : Formats()) {
        formatNames.emplace_back(row.name);
        formatHelp += "\n  " + std::string(row.name) + ": " + std::string(row.description);
    }
    options.format = formatNames.front();
    auto* format = app.add_option("--format", options.format, formatHelp)->check(CLI::IsMember(formatNames));
    app.add_flag("--trace", options.trace,
                 "Writes every call of the plug-in on the host instead of the survey")
        ->excludes(format);
    app.add_option("-o,--output", options.output,
                   "Writes the output to FILE (replaced only when everything succeeded) instead of standard "
                   "output; - is standard output; a folder for shp and fgb");
#if TS_WITH_GDAL
    app.add_option("--crs", options.crs,
                   "The coordinate system of the survey's coordinates, as GDAL takes it: EPSG:32637, a WKT "
                   "or PROJ string, a .prj file; recorded in georeferenced outputs");
    app.add_option("--to-crs", options.toCrs,
                   "Transforms the coordinates from --crs into this coordinate system on output");
#endif
    app.add_option("--layer", options.layer,
                   "With --format csv, the one layer to write: points, stations, observations or errors "
                   "(points and stations together by default)")
        ->check(CLI::IsMember(kLayers));
    app.add_flag("--version", options.version, "Shows the version of tsimport and of the module");
    app.add_option("files", options.files, "Survey files to import; - is standard input");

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
        return kUsageError;
    }
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? kSuccess : kUsageError;
    }
    if (help->parsed()) {
        // The formatter itself: App::help would show the help of the command just parsed, "help".
        const auto show = [&app](const CLI::App* command, const std::string& name) {
            std::fputs(app.get_formatter()->make_help(command, name, CLI::AppFormatMode::Normal).c_str(),
                       stdout);
            return kSuccess;
        };
        if (helpTopic.empty() || helpTopic == "help") return show(&app, "tsimport");
        for (const CLI::App* command : {importCommand, units, info}) {
            if (command->get_name() == helpTopic) return show(command, "tsimport " + helpTopic);
        }
        std::fprintf(stderr, "tsimport: help: no command '%s'; the commands are import, units, info\n",
                     helpTopic.c_str());
        return kUsageError;
    }
    options.files = sys::ExpandWildcards(options.files);
    const bool unitsCommand = units->parsed();
    const bool infoCommand = info->parsed();
    try {
        if ((unitsCommand || infoCommand) && !options.files.empty()) {
            throw CUsageError(std::string(unitsCommand ? "units" : "info") + " takes no files");
        }
        if (!unitsCommand && !infoCommand && !options.version && options.files.empty() &&
            options.assignments.empty() && !options.save) {
            throw CUsageError("no files to import (see --help)");
        }
        if (std::count(options.files.begin(), options.files.end(), "-") > 1) {
            throw CUsageError("standard input (-) can be read only once");
        }
        CheckOutputIsNoInput(options);
        return Run(options, unitsCommand, infoCommand);
    } catch (const CUsageError& e) {
        std::fprintf(stderr, "tsimport: %s\n", e.what());
        return kUsageError;
    } catch (const COutputError& e) {
        std::fprintf(stderr, "tsimport: %s\n", e.what());
        return kUsageError;
    } catch (const CNotCompleted& e) {
        std::fprintf(stderr, "tsimport: %s\n", e.what());
        return kNotCompleted;
    } catch (const std::bad_alloc&) {
        std::fputs("tsimport: out of memory\n", stderr);
        return kNotCompleted;
    }
}

}  // namespace
}  // namespace tsimport

int main(int argc, char** argv) {
    tsimport::sys::PrepareStandardStreams();
    return tsimport::Main(tsimport::sys::Utf8Arguments(argc, argv));
}

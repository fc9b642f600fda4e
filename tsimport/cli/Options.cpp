// The options of the command line: each declared once, with its help; what they cannot mean together.
#include "tsimport/cli/Options.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "tsimport/formats/Formats.h"
#include "tsimport/sys/Error.h"
#include "tsimport/sys/System.h"

namespace tsimport {

const std::map<std::string, Layer> kLayers = {{"points", Layer::Points},
                                              {"stations", Layer::Stations},
                                              {"observations", Layer::Observations},
                                              {"errors", Layer::Errors}};

void AddOptions(CLI::App& app, Options& options) {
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
}

namespace {

// Refuses an output file that is one of the input files, before anything is read.
void CheckOutputIsNoInput(const Options& options) {
    if (options.output.empty() || options.output == "-") return;
    const std::filesystem::path output = sys::PathFromUtf8(options.output);
    for (const std::string& file : options.files) {
        if (file == "-") continue;
        std::error_code error;
        if (std::filesystem::equivalent(output, sys::PathFromUtf8(file), error)) {
            throw CError(ExitStatus::Usage, "-o " + options.output + " is one of the files to import");
        }
    }
}

}  // namespace

void CheckOptions(const Options& options, bool unitsCommand, bool infoCommand) {
    if ((unitsCommand || infoCommand) && !options.files.empty()) {
        throw CError(ExitStatus::Usage, std::string(unitsCommand ? "units" : "info") + " takes no files");
    }
    if (!unitsCommand && !infoCommand && !options.version && options.files.empty() &&
        options.assignments.empty() && !options.save) {
        throw CError(ExitStatus::Usage, "no files to import (see --help)");
    }
    if (std::count(options.files.begin(), options.files.end(), "-") > 1) {
        throw CError(ExitStatus::Usage, "standard input (-) can be read only once");
    }
    CheckOutputIsNoInput(options);
}

}  // namespace tsimport

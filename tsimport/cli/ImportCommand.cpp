// import: the survey files through the plug-in, into the format asked for.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>

#include "platform/Utf8.h"
#include "sdk/Enumerator.h"
#include "tsimport/cli/Commands.h"
#include "tsimport/cli/ConsoleReporter.h"
#include "tsimport/cli/Destination.h"
#include "tsimport/compute/ComputingWriter.h"
#include "tsimport/formats/Formats.h"
#include "tsimport/formats/GdalFormats.h"
#include "tsimport/host/ChangeWatch.h"
#include "tsimport/host/FileChecks.h"
#include "tsimport/host/GuardedTarget.h"
#include "tsimport/host/SurveyTarget.h"
#include "tsimport/host/TraceTarget.h"
#include "tsimport/survey/Layers.h"
#include "tsimport/survey/SafeText.h"
#include "tsimport/sys/Console.h"
#include "tsimport/sys/Output.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"
#include "tsimport/sys/Watchdog.h"

namespace tsimport {
namespace {

// How positions are computed from the observations for `needs`; none with --no-compute, for the
// trace (the plug-in's calls alone) and for output that holds no positions.
std::optional<ComputeOptions> ComputeOptionsOf(const Options& options, Need needs) {
    if (options.noCompute) {
        if (!options.readings.empty() || options.targetHeight || !options.adjust.empty() ||
            !options.instrument.empty()) {
            throw CError(ExitStatus::Usage,
                         "--reading, --target-height, --adjust and --instrument are for computed positions, "
                         "not --no-compute");
        }
        if (const std::string& layer = FormatOptionValue(options, std::string(kLayerOption.name));
            layer == "traverses" || layer == "orientations") {
            throw CError(ExitStatus::Usage,
                         "--layer " + layer + ": " + layer + " are computed, not with --no-compute");
        }
        return std::nullopt;
    }
    if (Has(needs, Need::HostCalls) || (!Has(needs, Need::Points) && !Has(needs, Need::Stations))) {
        return std::nullopt;
    }
    ComputeOptions compute;
    for (const std::string& reading : options.readings) {
        if (const auto error = coordinates::Apply(compute.reading, reading)) {
            throw CError(ExitStatus::Usage, "--reading: " + *error);
        }
    }
    compute.reading.targetHeight = options.targetHeight;
    if (options.adjust == "compass") compute.adjustment = coordinates::Adjustment::Compass;
    if (const auto error = coordinates::Apply(compute.instrument, options.instrument)) {
        throw CError(ExitStatus::Usage, "--instrument: " + *error);
    }
    return compute;
}

// The format's writer; with --to-crs, behind the transformation from --crs, and with computed
// positions behind the computation, which works in the survey's own plane.
std::unique_ptr<ISurveyWriter> MakeWriter(const FormatRow& format, [[maybe_unused]] const Options& options,
                                          const WriterSink& sink,
                                          const std::optional<ComputeOptions>& compute,
                                          CConsoleReporter& reporter) {
    WriterOptions writerOptions;
    for (const FormatOption* option : format.options) {
        const std::string& value = FormatOptionValue(options, std::string(option->name));
        if (!value.empty()) writerOptions.values.emplace(option->name, value);
    }
    if (const std::string* layer = writerOptions.Value(kLayerOption.name)) {
        writerOptions.layer = FindLayer(*layer)->layer;
    }
    std::optional<CoordinateSystem> from, to;
#if TS_WITH_GDAL
    if (!options.crs.empty()) from = Gdal("--crs").parseCoordinateSystem(options.crs);
    if (!options.toCrs.empty()) {
        if (!from)
            throw CError(ExitStatus::Usage, "--to-crs needs --crs, the coordinate system of the survey");
        to = Gdal("--to-crs").parseCoordinateSystem(options.toCrs);
    }
#endif
    // A plan is drawn on a plane: in degrees it would be distorted and its scale bar wrong.
    if (to && to->geographic && format.onPlane) to.reset();
    writerOptions.crs = to ? to : from;
    auto writer = format.create(WriterSetup{sink, writerOptions, StandardErrorWarnings()});
#if TS_WITH_GDAL
    if (to) {
        writer = Gdal("--to-crs").transformingWriter(std::move(writer), *from, *to, StandardErrorWarnings());
    }
#endif
    if (compute) {
        writer = ComputingWriter(
            std::move(writer), *compute, [&reporter](const std::string& note) { reporter.Note(note); },
            [&reporter](const std::string& refusal) { reporter.Refusal(refusal); },
            [&reporter](const std::string& warning) { reporter.Warned(warning); });
    }
    return writer;
}

// The files as the user named them, and the names the plug-in opens: standard input ("-") as its
// copy; a long path in the form the system takes at any length.
std::vector<FileToImport> FilesToImport(const Options& options,
                                        const std::optional<CStandardInputCopy>& input) {
    std::vector<FileToImport> files;
    for (const std::string& name : options.files) {
        std::string opened = name;
        if (name == "-" && input) {
            opened = sys::PathToUtf8(input->Path());
        } else if (const std::filesystem::path forSystem = sys::ForSystemCalls(sys::PathFromUtf8(name));
                   forSystem != sys::PathFromUtf8(name)) {
            opened = sys::PathToUtf8(forSystem);
        }
        files.push_back({name, platform::FromUtf8(opened)});
    }
    return files;
}

FileCheckOptions CheckOptionsOf(const Options& options, Plugin::IGroundBasedMIP& plugin) {
    FileCheckOptions checks;
    checks.keepGoing = options.keepGoing;
    checks.fromUtf8 = options.encoding == "utf-8";
    checks.encodingGiven = !options.encoding.empty();
    checks.settings = UnitSettingsOf(plugin);
    return checks;
}

std::string OutputName(const Options& options) {
    return options.output.empty() || options.output == "-" ? std::string("standard output") : options.output;
}

// Runs the plug-in's import through a guard: nothing of ours crosses into the module, and what
// failed on our side (memory, an interrupt) is raised here once the module has returned. False when
// a module that lets exceptions out gave up on the remaining files (what it imported so far is
// still written).
bool RunImport(Plugin::IGroundBasedMIP& plugin, Plugin::IEnumerator<const platform::WChar*>& files,
               Plugin::IGroundBasedImportTarget& target, const FileInfo& current,
               CConsoleReporter& reporter) {
    CGuardedTarget guarded(target);
    CGuardedNames guardedFiles(files, guarded);
    bool completed = true;
    try {
        plugin.Import(&guardedFiles, &guarded);
    } catch (const std::exception& e) {
        sys::Write(stderr, "tsimport: the import stopped: " + ForTerminal(e.what()) + "\n");
        completed = false;
    }
    reporter.ClearBar();
    try {
        guarded.Rethrow();
    } catch (const std::bad_alloc&) {
        throw CError(ExitStatus::NotCompleted, "out of memory while importing " + current.name);
    } catch (const CError& e) {
        if (e.Status() != ExitStatus::NotCompleted) throw;
        throw CError(ExitStatus::NotCompleted, std::string(e.what()) + " while importing " + current.name);
    }
    if (sys::InterruptRequested()) {
        throw CError(ExitStatus::NotCompleted, "interrupted while importing " + current.name);
    }
    return completed;
}

// Refuses an option that the format does not declare.
void CheckFormatOptions(const FormatRow& format, const Options& options) {
    for (const FormatRow& row : Formats()) {
        for (const FormatOption* option : row.options) {
            const std::string name(option->name);
            if (FormatOptionValue(options, name).empty() || Takes(format, name)) continue;
            throw CError(ExitStatus::Usage, "--" + name + " is for " + std::string(option->takenBy) + " (" +
                                                TakenBy(name) + "), not " + std::string(format.name));
        }
    }
}

const FormatRow& ChosenFormat(const Options& options) {
    const FormatRow& format = *FindFormat(options.trace ? "trace" : options.format);
    // The trace shows the module's calls of one import of each file, nothing of tsimport's own.
    if (options.keepGoing && Has(format.needs, Need::HostCalls))
        throw CError(ExitStatus::Usage, "--keep-going does not go with the trace");
    if (format.sink != SinkKind::Stream && (options.output.empty() || options.output == "-")) {
        throw CError(ExitStatus::Usage,
                     "--format " + std::string(format.name) + " writes a file: give it with -o FILE");
    }
    return format;
}

}  // namespace

ExitStatus ImportCommand(Plugin::IGroundBasedMIP& plugin, const Options& options) {
    const FormatRow& format = ChosenFormat(options);
    CheckFormatOptions(format, options);
    const std::string& layer = FormatOptionValue(options, std::string(kLayerOption.name));
    const OutputKind kind = OutputKindFor(format, !layer.empty(), options.output);
    Need needs = layer.empty() ? format.needs : FindLayer(layer)->needs;
    const auto compute = ComputeOptionsOf(options, needs);
    if (compute) needs = needs | Need::Points | Need::Stations | Need::Observations;
    sys::WatchInterrupts();
    // Standard input is read before anything is written, and at most once.
    std::optional<CStandardInputCopy> standardInput;
    if (std::find(options.files.begin(), options.files.end(), "-") != options.files.end()) {
        sys::SetActivity("reading standard input");
        standardInput.emplace();
    }
    COutput output(options.output, kind);
    output.FilterOnTerminal(&ForTerminalLines);
    CConsoleReporter reporter(stderr, sys::IsTerminal(stderr));
    std::unique_ptr<ISurveyWriter> writer;
    try {
        writer = MakeWriter(format, options, WriterSink{output.Stream(), output.TemporaryPath()}, compute,
                            reporter);
    } catch (const CWriteFailure& e) {
        throw CError(e.Status(), "cannot write " + OutputName(options) + ": " + e.what());
    }

    if (!options.keepGoing) reporter.HintKeepGoing();
    CChangeWatch watch(reporter);
    CSurveyTarget target(*writer, needs, &watch);
    CTraceTarget* tracing = nullptr;
    CFileChecks checks(target, FilesToImport(options, standardInput), CheckOptionsOf(options, plugin),
                       [&](const platform::WString& opened, const std::string& shown) {
                           target.ShowAs(opened, shown);
                           if (tracing != nullptr) tracing->ShowAs(opened, shown);
                       });
    CTraceTarget trace(checks, *writer);
    tracing = &trace;
    const bool completed = RunImport(
        plugin, checks,
        Has(format.needs, Need::HostCalls) ? static_cast<Plugin::IGroundBasedImportTarget&>(trace) : checks,
        target.CurrentFile(), reporter);
    watch.Finish();
    reporter.ClearBar();
    sys::SetActivity("writing " + std::string(format.name));
    try {
        try {
            target.EndImport();
            writer->Finish();
            writer.reset();  // a writer to a path closes its file here
        } catch (const CError& e) {
            throw CError(e.Status(), "cannot write " + OutputName(options) + ": " + e.what());
        }
        if (sys::InterruptRequested()) {
            throw CError(ExitStatus::NotCompleted, "interrupted while writing " + std::string(format.name));
        }
        sys::BeginCommit();
        output.Commit();
    } catch (const std::bad_alloc&) {
        throw CError(ExitStatus::NotCompleted, "out of memory while writing " + std::string(format.name));
    }
    const bool failed = reporter.AnyError() || !completed || (options.strict && reporter.AnyWarning());
    return failed ? ExitStatus::FileErrors : ExitStatus::Success;
}

}  // namespace tsimport

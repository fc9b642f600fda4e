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
#include "tsimport/formats/Formats.h"
#include "tsimport/host/ChangeWatch.h"
#include "tsimport/host/SurveyTarget.h"
#include "tsimport/host/TraceTarget.h"
#include "tsimport/sys/Output.h"
#include "tsimport/sys/System.h"
#if TS_WITH_GDAL
#include "tsimport/formats/gdal/CoordinateSystems.h"
#endif

namespace tsimport {
namespace {

// The format's writer; with --to-crs, behind the transformation from --crs.
std::unique_ptr<ISurveyWriter> MakeWriter(const FormatRow& format, [[maybe_unused]] const Options& options,
                                          const WriterSink& sink) {
    WriterOptions writerOptions;
    if (!options.layer.empty()) writerOptions.layer = kLayers.at(options.layer);
    std::optional<CoordinateSystem> from, to;
#if TS_WITH_GDAL
    if (!options.crs.empty()) from = ParseCoordinateSystem(options.crs);
    if (!options.toCrs.empty()) {
        if (!from)
            throw CError(ExitStatus::Usage, "--to-crs needs --crs, the coordinate system of the survey");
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

// The names the plug-in opens: standard input ("-") as its copy, shown to the user as "-".
std::vector<platform::WString> FileNames(const Options& options,
                                         const std::optional<CStandardInputCopy>& input,
                                         CSurveyTarget& target, CTraceTarget& trace) {
    std::vector<platform::WString> names;
    for (const std::string& name : options.files) {
        if (name == "-" && input) {
            names.push_back(platform::FromUtf8(sys::PathToUtf8(input->Path())));
            target.ShowAs(names.back(), "-");
            trace.ShowAs(names.back(), "-");
        } else {
            names.push_back(platform::FromUtf8(name));
        }
    }
    return names;
}

// Runs the plug-in's import; false when it gave up on the remaining files (what it imported so far
// is still written).
bool RunImport(Plugin::IGroundBasedMIP& plugin, Plugin::CNameEnumerator& files,
               Plugin::IGroundBasedImportTarget& target, const FileInfo& current,
               CConsoleReporter& reporter) {
    try {
        plugin.Import(&files, &target);
        return true;
    } catch (const std::bad_alloc&) {
        reporter.ClearBar();
        throw CError(ExitStatus::NotCompleted, "out of memory while importing " + current.name);
    } catch (const std::exception& e) {
        reporter.ClearBar();
        const auto* error = dynamic_cast<const CError*>(&e);
        if (error != nullptr && error->Status() == ExitStatus::NotCompleted) {
            throw CError(ExitStatus::NotCompleted,
                         std::string(e.what()) + " while importing " + current.name);
        }
        std::fprintf(stderr, "tsimport: the import stopped: %s\n", e.what());
        return false;
    }
}

const FormatRow& ChosenFormat(const Options& options) {
    const FormatRow& format = *FindFormat(options.trace ? "trace" : options.format);
    // CSV is a single table; the other formats hold every layer they can.
    if (!options.layer.empty() && format.name != "csv")
        throw CError(ExitStatus::Usage, "--layer is for --format csv");
    if (format.sink != SinkKind::Stream && (options.output.empty() || options.output == "-")) {
        throw CError(ExitStatus::Usage,
                     "--format " + std::string(format.name) + " writes a file: give it with -o FILE");
    }
    return format;
}

}  // namespace

ExitStatus ImportCommand(Plugin::IGroundBasedMIP& plugin, const Options& options) {
    const FormatRow& format = ChosenFormat(options);
    const Need needs = options.layer.empty() ? format.needs : NeedOf(kLayers.at(options.layer));
    // Standard input is read before anything is written, and at most once.
    std::optional<CStandardInputCopy> standardInput;
    if (std::find(options.files.begin(), options.files.end(), "-") != options.files.end()) {
        standardInput.emplace();
    }
    COutput output(options.output, format.sink == SinkKind::Stream);
    std::unique_ptr<ISurveyWriter> writer =
        MakeWriter(format, options, WriterSink{output.Stream(), output.TemporaryPath()});

    CConsoleReporter reporter(stderr, sys::IsTerminal(stderr));
    CChangeWatch watch(reporter);
    CSurveyTarget target(*writer, needs, &watch);
    sys::CatchInterrupts();
    CTraceTarget trace(target, *writer);
    const std::vector<platform::WString> names = FileNames(options, standardInput, target, trace);
    Plugin::CNameEnumerator files(names);  // borrows the names
    const bool completed = RunImport(
        plugin, files,
        Has(format.needs, Need::HostCalls) ? static_cast<Plugin::IGroundBasedImportTarget&>(trace) : target,
        target.CurrentFile(), reporter);
    watch.Finish();
    reporter.ClearBar();
    try {
        try {
            target.EndImport();
            writer->Finish();
            writer.reset();  // a writer to a path closes its file here
        } catch (const CError& e) {
            const std::string what = options.output.empty() ? std::string("standard output") : options.output;
            throw CError(e.Status(), "cannot write " + what + ": " + e.what());
        }
        output.Commit();
    } catch (const std::bad_alloc&) {
        throw CError(ExitStatus::NotCompleted, "out of memory while writing " + std::string(format.name));
    }
    return reporter.AnyError() || !completed ? ExitStatus::FileErrors : ExitStatus::Success;
}

}  // namespace tsimport

// import: the survey files through the plug-in, into the format asked for.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/Utf8.h"
#include "sdk/Enumerator.h"
#include "tsimport/cli/Commands.h"
#include "tsimport/cli/ConsoleReporter.h"
#include "tsimport/cli/Destination.h"
#include "tsimport/compute/ComputingWriter.h"
#include "tsimport/coordinates/Atmosphere.h"
#include "tsimport/formats/Formats.h"
#include "tsimport/formats/GdalFormats.h"
#include "tsimport/host/ChangeWatch.h"
#include "tsimport/host/FileChecks.h"
#include "tsimport/host/GuardedTarget.h"
#include "tsimport/host/SurveyTarget.h"
#include "tsimport/host/TraceTarget.h"
#include "tsimport/survey/Layers.h"
#include "tsimport/survey/Numbers.h"
#include "tsimport/survey/SafeText.h"
#include "tsimport/sys/Console.h"
#include "tsimport/sys/Encoding.h"
#include "tsimport/sys/Output.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"
#include "tsimport/sys/Watchdog.h"

namespace tsimport {
namespace {

// The number an option gives, within its range; `word` ("off") is read before this.
double NumberOption(const char* name, const std::string& text, double low, double high,
                    const char* word = "off") {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= low && value <= high)) {
        throw CError(ExitStatus::Usage, std::string(name) + ": a number from " + FormatFixed(low, 1) +
                                            " to " + FormatFixed(high, 1) + ", or " + word + ", not \"" +
                                            text + "\"");
    }
    return value;
}

// How positions are computed from the observations for `needs`; none with --no-compute, for the
// trace (the plug-in's calls alone) and for output that holds no positions.
std::optional<ComputeOptions> ComputeOptionsOf(const Options& options, Need needs) {
    if (options.noCompute) {
        if (!options.readings.empty() || options.targetHeight || !options.adjust.empty() ||
            options.freeNetwork || !options.instrument.empty() || !options.tolerance.empty() ||
            !options.refraction.empty() || !options.distances.empty() || !options.scaleFactor.empty() ||
            !options.geoidSeparation.empty()) {
            throw CError(
                ExitStatus::Usage,
                "--reading, --target-height, --adjust, --free, --instrument, --tolerance, --refraction, "
                "--distances, --scale-factor and --geoid-separation are for computed positions, not "
                "--no-compute");
        }
        if (const std::string& layer = FormatOptionValue(options, std::string(kLayerOption.name));
            layer == "traverses" || layer == "orientations") {
            throw CError(ExitStatus::Usage,
                         "--layer " + layer + ": " + layer + " are computed, not with --no-compute");
        }
        return std::nullopt;
    }
    // The warnings layer holds the notes of what could not be computed.
    const bool warningsLayer = FormatOptionValue(options, std::string(kLayerOption.name)) == "warnings";
    if (Has(needs, Need::HostCalls) ||
        (!Has(needs, Need::Points) && !Has(needs, Need::Stations) && !warningsLayer)) {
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
    if (options.adjust == "lsq") compute.adjustment = coordinates::Adjustment::LeastSquares;
    if (options.freeNetwork && compute.adjustment != coordinates::Adjustment::LeastSquares) {
        throw CError(ExitStatus::Usage,
                     "--free is for --adjust lsq: a free network is adjusted by least squares");
    }
    compute.freeNetwork = options.freeNetwork;
    if (options.refraction == "off") {
        compute.reading.refraction.reset();
    } else if (!options.refraction.empty()) {
        compute.reading.refraction = NumberOption("--refraction", options.refraction, -1.0, 1.0);
    }
    if (options.distances == "raw") compute.reading.atmosphere = coordinates::kAtmosphereSource;
    if (options.scaleFactor == "off") {
        compute.gridScale = false;
    } else if (!options.scaleFactor.empty()) {
        compute.reading.scale = NumberOption("--scale-factor", options.scaleFactor, 0.9, 1.1);
        compute.gridScale = false;
    }
    // N only enters the grid scale that --crs brings; accepted elsewhere it would change nothing.
    if (!options.geoidSeparation.empty() && (options.crs.empty() || !options.scaleFactor.empty())) {
        throw CError(ExitStatus::Usage,
                     "--geoid-separation: the geoid enters the grid scale of --crs, which " +
                         std::string(options.crs.empty() ? "is not given" : "--scale-factor replaces"));
    }
    if (options.geoidSeparation == "ellipsoidal") {
        compute.geoid = coordinates::Geoid{0, "the heights are ellipsoidal"};
    } else if (!options.geoidSeparation.empty()) {
        compute.geoid = coordinates::Geoid{
            NumberOption("--geoid-separation", options.geoidSeparation, -150.0, 150.0, "ellipsoidal"),
            "--geoid-separation"};
    }
    if (const auto error = coordinates::Apply(compute.instrument, options.instrument)) {
        throw CError(ExitStatus::Usage, "--instrument: " + *error);
    }
    if (const auto error = coordinates::Apply(compute.tolerances, options.tolerance)) {
        throw CError(ExitStatus::Usage, "--tolerance: " + *error);
    }
    return compute;
}

// Passes the survey on as it is, and says once, at the first observation, why nothing was
// computed from the observations.
class CUncomputedWriter final : public ISurveyWriter {
  public:
    CUncomputedWriter(std::unique_ptr<ISurveyWriter> inner, std::function<void()> tell)
        : m_inner(std::move(inner)), m_tell(std::move(tell)) {}

    void BeginFile(const FileInfo& file) override { m_inner->BeginFile(file); }
    void Point(const SurveyPoint& point) override { m_inner->Point(point); }
    void Station(const SurveyStation& station) override { m_inner->Station(station); }
    void Observation(const SurveyObservation& observation) override {
        Tell();
        m_inner->Observation(observation);
    }
    void Observations(std::span<const SurveyObservation> observations) override {
        if (!observations.empty()) Tell();
        m_inner->Observations(observations);
    }
    void Error(const FileError& error) override { m_inner->Error(error); }
    void Warning(const FileWarning& warning) override { m_inner->Warning(warning); }
    void EndFile(const FileInfo& file) override { m_inner->EndFile(file); }
    void HostCall(std::string_view line) override { m_inner->HostCall(line); }
    void Finish() override { m_inner->Finish(); }

  private:
    void Tell() {
        if (m_tell) std::exchange(m_tell, nullptr)();
    }

    std::unique_ptr<ISurveyWriter> m_inner;
    std::function<void()> m_tell;
};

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
    // A coordinate system is read from a file when named by one, which may wait (a FIFO): an
    // interrupt there is an interrupt, not a coordinate system that could not be read.
    const auto parse = [](const char* option, const std::string& text) {
        try {
            return Gdal(option).parseCoordinateSystem(text);
        } catch (const CError&) {
            if (sys::InterruptRequested())
                throw CError(ExitStatus::NotCompleted, std::string("interrupted while reading ") + option);
            throw;
        }
    };
    if (!options.crs.empty()) from = parse("--crs", options.crs);
    if (!options.toCrs.empty()) {
        if (!from)
            throw CError(ExitStatus::Usage, "--to-crs needs --crs, the coordinate system of the survey");
        to = parse("--to-crs", options.toCrs);
    }
#endif
    // A plan is drawn on a plane in metres: in degrees it would be distorted, and its scale bar and
    // the report's columns say metres.
    [[maybe_unused]] bool surveyPlane = false;  // read where GDAL gives coordinate systems
    if (const auto& output = to ? to : from;
        format.onPlane && output && (output->geographic || output->metresPerUnit != 1)) {
        reporter.Note("tsimport: note: " + std::string(to ? "--to-crs " : "--crs ") + output->definition +
                      " is " + (output->geographic ? std::string("geographic") : "in " + output->unit) +
                      ": the plan is drawn in the survey's own plane, in metres");
        to.reset();
        surveyPlane = true;
    }
    writerOptions.crs = to ? to : from;
    // Angles and distances in metres cannot place a point in degrees: under a geographic --crs the
    // file's own positions are written and nothing is computed from the observations.
    const bool computing = compute && !(from && from->geographic);
    if (compute && !computing && compute->adjustment != coordinates::Adjustment::None) {
        throw CError(ExitStatus::Usage, "--adjust computes positions in a plane, and --crs " +
                                            from->definition +
                                            " is geographic (degrees): give the survey's projected system");
    }
    if (computing) writerOptions.reading = compute->reading;
#if TS_WITH_GDAL
    if (format.noDegrees && writerOptions.crs && writerOptions.crs->geographic) {
        throw CError(ExitStatus::Usage,
                     "--format " + std::string(format.name) +
                         " writes positions in the linear unit of the output system, and " +
                         writerOptions.crs->definition +
                         " is geographic (degrees): give a projected --to-crs, or none");
    }
#endif
    auto writer = format.create(WriterSetup{sink, writerOptions, StandardErrorWarnings()});
#if TS_WITH_GDAL
    // Positions arrive in metres: into the unit of --crs, then into --to-crs.
    if (from && !surveyPlane && (to || from->geographic || from->metresPerUnit != 1)) {
        writer = Gdal("--crs").coordinateWriter(
            std::move(writer), *from, to ? *to : *from, StandardErrorWarnings(),
            [&reporter](const std::string& failure) { reporter.Refusal(failure); });
    }
#endif
    if (compute && !computing) {
        writer = std::make_unique<CUncomputedWriter>(std::move(writer), [&reporter,
                                                                         definition = from->definition] {
            reporter.Note("tsimport: note: --crs " + definition +
                          " is geographic (degrees): no positions are computed from the observations; give "
                          "the survey's projected system to compute them");
        });
    }
    if (computing) {
        ComputeOptions scaled = *compute;
#if TS_WITH_GDAL
        if (from && !from->geographic && scaled.gridScale) {
            // The survey's positions are in metres; the projection takes them in its own unit (feet).
            scaled.gridScaleAt = [crs = *from](double e, double n) {
                return Gdal("--crs").gridScaleFactor(crs, e / crs.metresPerUnit, n / crs.metresPerUnit);
            };
            scaled.noGridScaleAt = [crs = *from](double e, double n) {
                return Gdal("--crs").noGridScale(crs, e / crs.metresPerUnit, n / crs.metresPerUnit);
            };
            scaled.geoidAt = [crs = *from](double e, double n) {
                return Gdal("--crs").geoidSeparation(crs, e / crs.metresPerUnit, n / crs.metresPerUnit);
            };
        }
#endif
        writer = ComputingWriter(
            std::move(writer), scaled, [&reporter](const std::string& note) { reporter.Note(note); },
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

// What a failed write of the output says. Some libraries name another cause when the disk filled
// under them (SQLite: "database disk image is malformed"): a full disk is said beside it.
std::string WriteFailure(const Options& options, const COutput& output, const std::string& what) {
    std::string text = "cannot write " + OutputName(options) + ": " + what;
    if (what.find("No space left") != std::string::npos || output.TemporaryPath().empty()) return text;
    std::error_code error;
    const std::filesystem::space_info space =
        std::filesystem::space(output.TemporaryPath().parent_path(), error);
    if (!error && space.available < 64 * 1024) text += "; the disk it is on is full";
    return text;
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
    sys::UseInstrumentCodePage();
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
    CheckOutputSparesInputs(format, kind, options.output, options.files);
#if TS_WITH_GDAL
    // The GDAL module before the output: a module that fails to load leaves nothing behind.
    if (FindGdalFormat(format.name) != nullptr) Gdal("--format " + std::string(format.name));
#endif
    const auto output = OpenOutput(options.output, kind, format.sidecars);
    output->FilterOnTerminal(&ForTerminalLines);
    CConsoleReporter reporter(stderr, sys::IsTerminal(stderr));
    std::unique_ptr<ISurveyWriter> writer;
    try {
        writer = MakeWriter(format, options, WriterSink{output->Stream(), output->TemporaryPath()}, compute,
                            reporter);
    } catch (const CWriteFailure& e) {
        throw CError(e.Status(), WriteFailure(options, *output, e.what()));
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
    bool completed = false;
    try {
        completed = RunImport(plugin, checks,
                              Has(format.needs, Need::HostCalls)
                                  ? static_cast<Plugin::IGroundBasedImportTarget&>(trace)
                                  : checks,
                              target.CurrentFile(), reporter);
    } catch (const CWriteFailure& e) {
        // A writer that fails while the survey arrives (a full disk) names the output, as at its end.
        throw CError(e.Status(), WriteFailure(options, *output, e.what()));
    }
    watch.Finish();
    reporter.ClearBar();
    sys::SetActivity("writing " + std::string(format.name));
    try {
        try {
            target.EndImport();
            writer->Finish();
            writer.reset();  // a writer to a path closes its file here
        } catch (const CError& e) {
            throw CError(e.Status(), WriteFailure(options, *output, e.what()));
        }
        if (sys::InterruptRequested()) {
            throw CError(ExitStatus::NotCompleted, "interrupted while writing " + std::string(format.name));
        }
        sys::BeginCommit();
        output->Commit();
    } catch (const std::bad_alloc&) {
        throw CError(ExitStatus::NotCompleted, "out of memory while writing " + std::string(format.name));
    }
    const bool failed = reporter.AnyError() || !completed || (options.strict && reporter.AnyWarning());
    return failed ? ExitStatus::FileErrors : ExitStatus::Success;
}

}  // namespace tsimport

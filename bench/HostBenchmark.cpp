#include "bench/HostBenchmark.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "bench/Generator.h"

namespace bench {

namespace {

struct Usage {
    double seconds = 0;       // processor time, user and system
    std::int64_t peakKb = 0;  // peak resident size of the process
};

// Runs `arguments` with standard output to `output` and error to /dev/null and returns what it
// used; an exit status above `worst` is a failure.
Usage RunProcess(const std::vector<std::string>& arguments, const std::string& output, int worst = 0) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int sink = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        if (sink >= 0) dup2(sink, STDOUT_FILENO);
        if (null >= 0) dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
    if (!WIFEXITED(status) || WEXITSTATUS(status) > worst) {
        throw std::runtime_error(arguments[0] + " failed with status " + std::to_string(status));
    }
    Usage u;
    u.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    u.peakKb = usage.ru_maxrss;
    return u;
}

// The module's import alone, as `ts_bench measure import` measures it inside its own process.
Usage MeasureModule(const std::string& self, const std::string& file, const std::string& module,
                    const std::string& dir) {
    const std::string report = dir + "/module_measurement.txt";
    // The child's standard output becomes the report file, whose line starts with seconds and
    // kilobytes. The peak in it is already above the size before the import, so callers subtract
    // no start-up run from it.
    RunProcess({self, "measure", "import", file, "--module", module}, report);
    std::ifstream in(report);
    Usage u;
    in >> u.seconds >> u.peakKb;
    if (!in) throw std::runtime_error("no measurement from " + self);
    return u;
}

// Runs `work` in a child of this process and returns the numbers it gives. The surveys are made
// and counted there so that this process stays as small as it started: a process forked from here
// starts with this one's resident pages, and the peak that wait4 reports (kept across exec) counts
// them, so a survey held here, or the heap it leaves behind, would be read as tsimport's.
std::vector<std::uint64_t> InChild(const std::function<std::vector<std::uint64_t>()>& work) {
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(ends[0]);
        int status = 1;
        try {
            const std::vector<std::uint64_t> numbers = work();
            const char* at = reinterpret_cast<const char*>(numbers.data());
            std::size_t left = numbers.size() * sizeof(std::uint64_t);
            while (left > 0) {
                const ssize_t written = write(ends[1], at, left);
                if (written <= 0 && errno != EINTR) break;
                if (written > 0) at += written, left -= static_cast<std::size_t>(written);
            }
            if (left == 0) status = 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "ts_bench: %s\n", error.what());
        }
        _exit(status);
    }
    close(ends[1]);
    std::vector<std::uint64_t> numbers;
    std::uint64_t number = 0;
    std::size_t have = 0;
    char* const bytes = reinterpret_cast<char*>(&number);
    for (;;) {
        const ssize_t got = read(ends[0], bytes + have, sizeof number - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
        if (have == sizeof number) numbers.push_back(number), have = 0;
    }
    close(ends[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("making a survey failed");
    return numbers;
}

// Writes `text` to `file`, or throws.
void WriteText(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file);
}

// Needs at least one value; for an even number it takes the upper of the middle two.
template <class T>
T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::uint64_t FileSize(const std::string& path) {
    struct stat info {};
    // A path that cannot be examined counts as 0 bytes.
    return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// The bytes of a file, or of every file in a folder (a Shapefile output).
std::uint64_t OutputSize(const std::string& path) {
    std::error_code error;
    // With the error code a missing path does not throw: it counts as no directory and ends up as
    // size 0.
    if (!std::filesystem::is_directory(path, error)) return FileSize(path);
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) {
        if (entry.is_regular_file(error)) total += entry.file_size(error);
    }
    return total;
}

bool WritesPath(const std::string& format) {
    return format == "gpkg" || format == "shp" || format == "dxf" || format == "landxml" || format == "kml" ||
           format == "fgb";
}

// The GDAL driver that writes `format` for the peer; empty for a format not written through GDAL.
std::string PeerDriver(const std::string& format) {
    if (format == "gpkg") return "GPKG";
    if (format == "shp") return "ESRI Shapefile";
    if (format == "fgb") return "FlatGeobuf";
    if (format == "kml") return "KML";
    if (format == "dxf") return "DXF";
    return {};
}

// The layers that the peer reads, as tsimport writes them with --format csv --layer. GDAL's DXF
// writes one drawing of whatever it is given, so its peer draws the points alone.
std::vector<std::string> PeerLayers(const std::string& format) {
    if (format == "gpkg") return {"points", "stations", "observations", "errors"};
    if (format == "dxf") return {"points"};
    return {"points", "stations", "observations"};
}

// The names of a survey's points, stations and targets, each once: the second field of its
// records, as the generator writes them (no blanks around a name).
std::uint64_t DistinctNames(const std::string& text) {
    std::unordered_set<std::string_view> names;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        if (line.size() > 2 && line[1] == ',' && line[0] >= 'A' && line[0] <= 'E') {
            const std::string_view rest = line.substr(2);
            names.insert(rest.substr(0, rest.find(',')));
        }
        start = end + 1;
    }
    return names.size();
}

// One tsimport and its module.
struct Build {
    std::string tsimport;
    std::string module;
};

// Runs the formats on one survey, each in its own process; `Usage` less the same on 10 lines.
class CRunner {
  public:
    // Keeps a reference to `setup`, which must outlive the runner.
    explicit CRunner(const HostBenchmarkSetup& setup)
        : m_setup(setup),
          m_output(setup.dir + "/bench_output"),
          m_settings(setup.dir + "/bench_settings.ini") {}

    // `extra`: the options of the way of running, after the setup's own.
    Usage Tsimport(const Build& build, const std::string& format, const std::string& file,
                   const std::vector<std::string>& extra) const {
        std::vector<std::string> arguments{build.tsimport, "--module", build.module, "--settings",
                                           m_settings,     "--format", format};
        arguments.insert(arguments.end(), m_setup.options.begin(), m_setup.options.end());
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::filesystem::remove_all(m_output);
        if (!WritesPath(format)) {
            arguments.push_back(file);
            return RunProcess(arguments, m_output);
        }
        for (const std::string& more :
             {std::string("--crs"), m_setup.crs, std::string("-o"), m_output, file}) {
            arguments.push_back(more);
        }
        return RunProcess(arguments, "/dev/null");
    }

    // The survey's CSV layers, in a folder of their own, for the peer to read (not measured).
    void PreparePeer(const std::string& format, const std::string& file, const std::string& folder,
                     const std::vector<std::string>& extra) const {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const std::string& layer : PeerLayers(format)) {
            std::vector<std::string> arguments{m_setup.tsimport, "--module", m_setup.module, "--settings",
                                               m_settings,       "--format", "csv"};
            arguments.insert(arguments.end(), m_setup.options.begin(), m_setup.options.end());
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            for (const std::string& more :
                 {std::string("--layer"), layer, std::string("-o"), folder + "/" + layer + ".csv", file}) {
                arguments.push_back(more);
            }
            RunProcess(arguments, "/dev/null");
        }
    }

    // ogr2ogr writing the rows of the CSV layers in `folder` into the same kind of output.
    Usage Peer(const std::string& format, const std::string& folder) const {
        std::filesystem::remove_all(m_output);
        std::vector<std::string> arguments{m_setup.ogr2ogr,
                                           "-f",
                                           PeerDriver(format),
                                           m_output,
                                           folder,
                                           "-a_srs",
                                           m_setup.crs,
                                           "-oo",
                                           "X_POSSIBLE_NAMES=e",
                                           "-oo",
                                           "Y_POSSIBLE_NAMES=n",
                                           "-oo",
                                           "Z_POSSIBLE_NAMES=z",
                                           "-oo",
                                           "KEEP_GEOM_COLUMNS=NO",
                                           "-oo",
                                           "AUTODETECT_TYPE=YES"};
        // A FlatGeobuf layer has one geometry type, and a point without a height is 2D in the CSV.
        if (format == "fgb") arguments.insert(arguments.end(), {"-dim", "XYZ"});
        return RunProcess(arguments, "/dev/null");
    }

    // What the latest run wrote.
    std::uint64_t OutputBytes() const { return OutputSize(m_output); }

    // Each output goes once measured: at 10,000,000 lines one is gigabytes.
    void RemoveOutput() const { std::filesystem::remove_all(m_output); }

    void Clean() const {
        std::filesystem::remove_all(m_output);
        std::remove(m_settings.c_str());
    }

  private:
    const HostBenchmarkSetup& m_setup;
    std::string m_output;
    std::string m_settings;  // never written: no --save
};

// One build's measurements of one format, run by run.
struct Row {
    std::vector<double> seconds, ratios, peerRatios;
    std::vector<std::int64_t> peaks;
    std::uint64_t outputBytes = 0;
};

// The module's and the peer's, shared by the builds' rows.
struct Shared {
    std::vector<double> moduleSeconds, peerSeconds;
    std::vector<std::int64_t> modulePeaks, peerPeaks;
};

void PrintHeading(bool withBuild) {
    std::printf("%10s %8s %8s %10s%s %10s %9s %7s %9s %8s %7s %10s %9s %7s %8s %8s %7s\n", "lines", "MB",
                "format", "mode", withBuild ? "  build" : "", "tsimport s", "module s", "ratio", "peak MB",
                "B/byte", "B/name", "module B/b", "output MB", "/json", "peer s", "peer B/b", "÷peer");
}

// `perName`: bytes per distinct name that computing the positions adds, or below 0 for none.
void PrintRow(std::uint64_t lines, double bytes, const std::string& format, const std::string& mode,
              const char* build, const Row& row, const Shared& shared, double jsonBytes, double perName) {
    const double peak = static_cast<double>(Median(row.peaks)) * 1024;
    const double output = static_cast<double>(row.outputBytes);
    char name[16] = "-";
    if (perName >= 0) std::snprintf(name, sizeof name, "%.1f", perName);
    std::printf("%10llu %8.2f %8s %10s%s%s %10.3f %9.3f %7.2f %9.1f %8.2f %7s %10.2f %9.1f %7.2f",
                static_cast<unsigned long long>(lines), bytes / 1e6, format.c_str(), mode.c_str(),
                build[0] != '\0' ? " " : "", build, Median(row.seconds), Median(shared.moduleSeconds),
                Median(row.ratios), peak / 1e6, peak / bytes, name,
                static_cast<double>(Median(shared.modulePeaks)) * 1024 / bytes, output / 1e6,
                jsonBytes > 0 ? output / jsonBytes : 0.0);
    if (!row.peerRatios.empty()) {
        std::printf(" %8.3f %8.2f %7.2f", Median(shared.peerSeconds),
                    static_cast<double>(Median(shared.peerPeaks)) * 1024 / bytes, Median(row.peerRatios));
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The options of a way of running each format.
std::vector<std::string> ModeOptions(const std::string& mode) {
    if (mode == "computed") return {};
    if (mode == "no-compute") return {"--no-compute"};
    throw std::runtime_error("no such mode: " + mode + " (computed or no-compute)");
}

void WriteSurvey(const std::string& file, std::uint64_t lines) { WriteText(file, GenerateSurvey(lines, 1)); }

}  // namespace

int RunHostBenchmark(const HostBenchmarkSetup& setup) {
    const CRunner runner(setup);
    std::vector<std::pair<const char*, Build>> builds;
    if (!setup.before.empty()) {
        builds.push_back(
            {"before", {setup.before, setup.beforeModule.empty() ? setup.module : setup.beforeModule}});
    }
    builds.push_back({setup.before.empty() ? "" : "after", {setup.tsimport, setup.module}});
    for (const std::string& mode : setup.modes) ModeOptions(mode);  // refused before any run
    // Start-up: a survey of a few lines, so that the same code runs.
    const std::string empty = setup.dir + "/survey_start.txt";
    WriteSurvey(empty, 10);
    const std::string peerStart = setup.dir + "/peer_start", peerFull = setup.dir + "/peer_full";

    PrintHeading(!setup.before.empty());
    for (const std::uint64_t lines : setup.sizes) {
        const std::string file = setup.dir + "/survey_" + std::to_string(lines) + ".txt";
        const std::vector<std::uint64_t> made = InChild([&file, lines] {
            const std::string text = GenerateSurvey(lines, 1);
            WriteText(file, text);
            return std::vector<std::uint64_t>{DistinctNames(text)};
        });
        if (made.size() != 1) throw std::runtime_error("no count of the names in " + file);
        const std::uint64_t names = made[0];
        const double bytes = static_cast<double>(FileSize(file));
        // Each mode's and build's JSON, to compare the others with.
        std::vector<std::vector<double>> jsonBytes(setup.modes.size(),
                                                   std::vector<double>(builds.size(), 0.0));
        for (const std::string& format : setup.formats) {
            const bool peer = !setup.ogr2ogr.empty() && !PeerDriver(format).empty();
            std::vector<std::vector<Row>> rows(setup.modes.size(), std::vector<Row>(builds.size()));
            std::vector<Shared> shared(setup.modes.size());
            for (std::size_t m = 0; m < setup.modes.size(); ++m) {
                const std::vector<std::string> extra = ModeOptions(setup.modes[m]);
                if (peer) {
                    runner.PreparePeer(format, empty, peerStart, extra);
                    runner.PreparePeer(format, file, peerFull, extra);
                }
                for (int run = 0; run < setup.runs; ++run) {
                    // In turn, so that all see the same load; start-up is measured on 10 lines.
                    const Usage module = MeasureModule(setup.self, file, setup.module, setup.dir);
                    shared[m].moduleSeconds.push_back(module.seconds);
                    shared[m].modulePeaks.push_back(module.peakKb);
                    if (peer) {
                        const Usage peerFirst = runner.Peer(format, peerStart);
                        const Usage peerUse = runner.Peer(format, peerFull);
                        runner.RemoveOutput();
                        shared[m].peerSeconds.push_back(peerUse.seconds - peerFirst.seconds);
                        shared[m].peerPeaks.push_back(peerUse.peakKb - peerFirst.peakKb);
                    }
                    for (std::size_t b = 0; b < builds.size(); ++b) {
                        Row& row = rows[m][b];
                        const Usage start = runner.Tsimport(builds[b].second, format, empty, extra);
                        const Usage host = runner.Tsimport(builds[b].second, format, file, extra);
                        row.outputBytes = runner.OutputBytes();
                        runner.RemoveOutput();
                        row.seconds.push_back(host.seconds - start.seconds);
                        row.ratios.push_back(row.seconds.back() / module.seconds);
                        row.peaks.push_back(host.peakKb - start.peakKb);
                        if (peer) row.peerRatios.push_back(row.seconds.back() / shared[m].peerSeconds.back());
                    }
                }
            }
            // What computing adds per distinct name: the computed peak over the one without.
            const auto mode = [&setup](const char* name) {
                return static_cast<std::size_t>(std::find(setup.modes.begin(), setup.modes.end(), name) -
                                                setup.modes.begin());
            };
            const std::size_t computed = mode("computed"), without = mode("no-compute");
            for (std::size_t m = 0; m < setup.modes.size(); ++m) {
                for (std::size_t b = 0; b < builds.size(); ++b) {
                    if (format == "json") jsonBytes[m][b] = static_cast<double>(rows[m][b].outputBytes);
                    double perName = -1;
                    if (m == computed && without < setup.modes.size() && names > 0) {
                        perName = static_cast<double>(Median(rows[computed][b].peaks) -
                                                      Median(rows[without][b].peaks)) *
                                  1024 / static_cast<double>(names);
                    }
                    PrintRow(lines, bytes, format, setup.modes[m], builds[b].first, rows[m][b], shared[m],
                             jsonBytes[m][b], perName);
                }
            }
        }
        std::printf("%10llu lines: %llu distinct names\n", static_cast<unsigned long long>(lines),
                    static_cast<unsigned long long>(names));
        std::remove(file.c_str());
    }
    runner.Clean();
    std::filesystem::remove_all(peerStart);
    std::filesystem::remove_all(peerFull);
    std::remove(empty.c_str());
    std::remove((setup.dir + "/module_measurement.txt").c_str());
    std::printf(
        "\nmedians of %d runs; mode = computed (the default path) or no-compute (--no-compute); tsimport s "
        "=\n"
        "processor time of tsimport writing the format to a file, less its time on a survey of 10 lines;\n"
        "module s = the module's import alone into a target that keeps nothing; ratio taken run by run;\n"
        "peak = tsimport's peak resident size less that on 10 lines, per input byte (module B/b: the\n"
        "module's import alone, the same way); B/name = the computed peak less the no-compute peak, per\n"
        "distinct name of the survey; output MB = what the format wrote, /json = that against the JSON\n"
        "output of the same survey, mode and build (0 when JSON was not measured before it); GIS formats\n"
        "with --crs %s; peer = ogr2ogr writing the same rows from tsimport's CSV layers of the same mode\n"
        "(DXF: the points alone), less its time on 10 lines; ÷peer = tsimport s / peer s, run by run\n",
        setup.runs, setup.crs.c_str());
    return 0;
}

int RunNetworkBenchmark(const HostBenchmarkSetup& setup) {
    const std::string settings = setup.dir + "/bench_settings.ini", output = setup.dir + "/bench_output";
    std::printf("%9s %12s %8s %10s %10s %10s %10s\n", "stations", "observations", "lines", "compass s",
                "lsq s", "compass MB", "lsq MB");
    for (const std::uint64_t stations : setup.networkSizes) {
        const std::string file = setup.dir + "/network_" + std::to_string(stations) + ".txt";
        const std::vector<std::uint64_t> counts = InChild([&file, stations] {
            const std::string text = GenerateNetwork(stations, 1);
            WriteText(file, text);
            // Records by their first field.
            const auto records = [&text](std::string_view start) {
                std::uint64_t count = 0;
                for (std::size_t at = text.find(start); at != std::string::npos;
                     at = text.find(start, at + 1))
                    ++count;
                return count;
            };
            return std::vector<std::uint64_t>{
                static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')), records("\nD,"),
                records("\nC,")};
        });
        if (counts.size() != 3) throw std::runtime_error("no counts of " + file);
        const std::uint64_t lines = counts[0], observations = counts[1], set = counts[2];
        std::vector<double> seconds[2];
        std::vector<std::int64_t> peaks[2];
        for (int run = 0; run < setup.runs; ++run) {
            // In turn, so that both see the same load.
            for (int lsq = 0; lsq < 2; ++lsq) {
                std::vector<std::string> arguments{
                    setup.tsimport,          "--module", setup.module, "--settings", settings, "--adjust",
                    lsq ? "lsq" : "compass", "--format", "table",      file};
                // The walk's rows are traverses that compass cannot close (status 1): it still
                // computes every position and tries each.
                const Usage use = RunProcess(arguments, output, 1);
                seconds[lsq].push_back(use.seconds);
                peaks[lsq].push_back(use.peakKb);
            }
        }
        std::printf("%9llu %12llu %8llu %10.2f %10.2f %10.1f %10.1f\n", static_cast<unsigned long long>(set),
                    static_cast<unsigned long long>(observations), static_cast<unsigned long long>(lines),
                    Median(seconds[0]), Median(seconds[1]), static_cast<double>(Median(peaks[0])) / 1024,
                    static_cast<double>(Median(peaks[1])) / 1024);
        std::fflush(stdout);
        std::remove(file.c_str());
    }
    std::remove(output.c_str());
    std::printf(
        "\nmedians of %d runs; s = processor time of tsimport, user and system; MB = its peak "
        "resident size\n",
        setup.runs);
    return 0;
}

}  // namespace bench

// Imports generated surveys of several sizes through the built module and, on the same files, the
// least work any import must do: read the file, split its lines into fields and parse every
// number. Each measurement runs in a fresh process, so that one peak of memory cannot hide
// another. Beside the surveys with LF line ends: surveys with CR LF ends, and one line of empty
// fields of the given megabytes (0 leaves a kind out).
//
//   ts_bench [--runs N] [--sizes 10000,100000,1000000] [--crlf 1000000] [--empty-fields 100]
//            [--dir DIR] [--module PATH]
//   ts_bench generate LINES FILE [SEED]
//   ts_bench measure import|baseline FILE [--module PATH]
//   ts_bench host [--runs N] [--sizes 1000000] [--formats table,json,...] [--dir DIR] [--tsimport PATH]
//                 [--crs EPSG:32637] [--ogr2ogr PATH|none] [--option OPTION]...
//                 [--before TSIMPORT [--before-module PATH]]
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchHost.h"
#include "bench/Generator.h"
#include "bench/HostBenchmark.h"
#include "platform/Module.h"
#include "platform/Utf8.h"
#include "sdk/Enumerator.h"
#include "sdk/Interfaces.h"
#include "sdk/RefPtr.h"

namespace {

// Processor time of this process: the machine is shared, and waiting for a core is not our cost.
double ProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One line of /proc/self/status, in kilobytes.
std::int64_t StatusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t keyLength = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength && line[keyLength] == ':') {
            return std::strtoll(line.c_str() + keyLength + 1, nullptr, 10);
        }
    }
    return -1;
}

// Sets the peak resident size back to the current one, so that the peak read later belongs to the
// work that follows.
void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

struct Measurement {
    double seconds = 0;
    std::int64_t peakAboveStartKb = 0;  // peak resident size during the work, above the size before it
    std::string check;                  // what the work found, so that a broken run shows
};

void Print(const Measurement& m) {
    std::printf("%.6f %lld %s\n", m.seconds, static_cast<long long>(m.peakAboveStartKb), m.check.c_str());
}

Measurement MeasureImport(const std::string& file, const std::string& modulePath) {
    std::string error;
    const auto module = platform::CModule::Load(modulePath, error);
    if (!module) throw std::runtime_error("cannot load the module: " + error);
    const auto create = module->FunctionAs<CreatePluginFunction>("CreatePlugin");
    if (create == nullptr) throw std::runtime_error("the module exports no CreatePlugin");
    auto plugin = Plugin::CRefPtr<Plugin::IGroundBasedMIP>::Adopt(create());
    if (!plugin) throw std::runtime_error("CreatePlugin returned no plug-in");

    bench::CNullTarget target;
    const std::vector<platform::WString> names{platform::FromUtf8(file)};
    Plugin::CNameEnumerator files(names);
    ResetPeak();
    const std::int64_t startKb = StatusKilobytes("VmRSS");
    const double start = ProcessorSeconds();
    plugin->Import(&files, &target);
    const double stop = ProcessorSeconds();
    const std::int64_t peakKb = StatusKilobytes("VmHWM");
    plugin.Reset();

    // A generated survey is well formed: an error means the figures would not be an import's.
    if (target.errors != 0 || target.records == 0) {
        throw std::runtime_error("the import of " + file + " reported " + std::to_string(target.errors) +
                                 " errors and " + std::to_string(target.records) + " records");
    }
    Measurement m;
    m.seconds = stop - start;
    m.peakAboveStartKb = peakKb - startKb;
    m.check = "records=" + std::to_string(target.records) + " values=" + std::to_string(target.values) +
              " errors=" + std::to_string(target.errors);
    return m;
}

// The irreducible work, in the plainest fast C++.
Measurement MeasureBaseline(const std::string& file) {
    ResetPeak();
    const std::int64_t startKb = StatusKilobytes("VmRSS");
    const double start = ProcessorSeconds();

    std::string text;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("cannot open " + file);
    std::fseek(f, 0, SEEK_END);
    text.resize(static_cast<std::size_t>(std::ftell(f)));
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);

    std::uint64_t lines = 0;
    std::uint64_t numbers = 0;
    double sum = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (lineEnd == nullptr) lineEnd = end;
        ++lines;
        const char separator = *p == '0' ? ' ' : ',';
        const char* textEnd = lineEnd;  // a CR LF line end is taken as LF
        if (textEnd > p && textEnd[-1] == '\r') --textEnd;
        while (p <= textEnd) {
            const char* fieldEnd = std::find(p, textEnd, separator);
            double value = 0;
            const auto result = std::from_chars(p, fieldEnd, value);
            if (result.ec == std::errc() && result.ptr == fieldEnd) {
                ++numbers;
                sum += value;
            }
            p = fieldEnd + 1;
        }
        p = lineEnd + 1;
    }

    const double stop = ProcessorSeconds();
    Measurement m;
    m.seconds = stop - start;
    m.peakAboveStartKb = StatusKilobytes("VmHWM") - startKb;
    m.check = "lines=" + std::to_string(lines) + " numbers=" + std::to_string(numbers) +
              " sum=" + std::to_string(static_cast<long long>(sum));
    return m;
}

// Runs this program again with `arguments` and reads the measurement it prints.
Measurement RunChild(const std::string& self, const std::vector<std::string>& arguments) {
    std::string command = self;
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    char buffer[512] = {};
    const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    const int status = pclose(pipe);
    if (!read || status != 0) throw std::runtime_error("failed: " + command);
    Measurement m;
    std::istringstream in(buffer);
    in >> m.seconds >> m.peakAboveStartKb;
    std::getline(in >> std::ws, m.check);
    return m;
}

template <class T>
T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string SelfPath(const char* argv0) {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string(argv0);
}

struct Case {
    std::string label;
    std::string file;
    std::string text;
};

void Write(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + file);
}

std::string Thousands(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

int RunTable(const std::string& self, int runs, const std::vector<std::uint64_t>& sizes,
             const std::vector<std::uint64_t>& crlfSizes, std::uint64_t emptyFieldsMb, const std::string& dir,
             const std::string& modulePath) {
    std::printf("%-20s %8s %11s %8s %10s %10s %8s %9s %9s %7s\n", "survey", "MB", "import s", "MB/s",
                "lines/s", "base s", "ratio", "peak MB", "B/byte", "base B/b");
    // Made one at a time, so that only one file lies on the disk at once.
    std::vector<std::pair<std::string, std::function<std::string()>>> cases;
    for (const std::uint64_t lines : sizes) {
        cases.emplace_back(Thousands(lines), [lines] { return bench::GenerateSurvey(lines, 1); });
    }
    for (const std::uint64_t lines : crlfSizes) {
        cases.emplace_back(Thousands(lines) + " CR LF",
                           [lines] { return bench::WithCrLf(bench::GenerateSurvey(lines, 1)); });
    }
    if (emptyFieldsMb > 0) {
        cases.emplace_back("empty fields " + std::to_string(emptyFieldsMb) + " MB", [emptyFieldsMb] {
            return bench::GenerateEmptyFieldsLine(emptyFieldsMb * 1000000);
        });
    }
    for (const auto& [label, generate] : cases) {
        const std::string file = dir + "/ts_bench_survey.txt";
        double bytes = 0;
        double lines = 0;
        {
            const std::string text = generate();
            Write(file, text);
            bytes = static_cast<double>(text.size());
            lines = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
        }

        std::vector<double> importSeconds, baseSeconds, ratios;
        std::vector<std::int64_t> importPeaks, basePeaks;
        std::string importCheck, baseCheck;
        for (int run = 0; run < runs; ++run) {
            // Alternating keeps the ratio fair when the machine's speed drifts.
            const Measurement imported = RunChild(self, {"measure", "import", file, "--module", modulePath});
            const Measurement base = RunChild(self, {"measure", "baseline", file});
            importSeconds.push_back(imported.seconds);
            baseSeconds.push_back(base.seconds);
            ratios.push_back(imported.seconds / base.seconds);
            importPeaks.push_back(imported.peakAboveStartKb);
            basePeaks.push_back(base.peakAboveStartKb);
            importCheck = imported.check;
            baseCheck = base.check;
        }
        const double seconds = Median(importSeconds);
        const double peakBytes = static_cast<double>(Median(importPeaks)) * 1024;
        std::printf("%-20s %8.2f %11.4f %8.1f %10.0f %10.4f %8.2f %9.1f %9.2f %7.2f\n", label.c_str(),
                    bytes / 1e6, seconds, bytes / 1e6 / seconds, lines / seconds, Median(baseSeconds),
                    Median(ratios), peakBytes / 1e6, peakBytes / bytes,
                    static_cast<double>(Median(basePeaks)) * 1024 / bytes);
        std::printf("%-20s import: %s; baseline: %s\n", "", importCheck.c_str(), baseCheck.c_str());
        std::fflush(stdout);
        std::remove(file.c_str());
    }
    std::printf(
        "\nmedians of %d runs; ratio = import time / baseline time, taken run by run; peak = resident\n"
        "memory above the process's size before the work, per input byte (B/byte)\n",
        runs);
    return 0;
}

std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> items;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) items.push_back(item);
    return items;
}

// A list of sizes; 0 stands for none.
std::vector<std::uint64_t> ParseSizes(const std::string& list) {
    std::vector<std::uint64_t> sizes;
    for (const std::string& item : SplitList(list)) {
        if (const std::uint64_t size = std::stoull(item); size > 0) sizes.push_back(size);
    }
    return sizes;
}

int Usage(std::ostream& out, int status) {
    out << "usage: ts_bench [--runs N] [--sizes A,B,C] [--crlf A,B] [--empty-fields MB] [--dir DIR]\n"
           "                [--module PATH]\n"
           "       ts_bench generate LINES FILE [SEED]\n"
           "       ts_bench measure import|baseline FILE [--module PATH]\n"
           "       ts_bench host [--runs N] [--sizes A,B] [--formats F,G] [--dir DIR] [--tsimport PATH]\n"
           "                     [--crs DEFINITION] [--ogr2ogr PATH|none] [--option OPTION]...\n"
           "                     [--before TSIMPORT [--before-module PATH]]\n";
    return status;
}

int RunHost(const std::string& self, const std::vector<std::string>& args, const std::string& modulePath) {
    bench::HostBenchmarkSetup setup;
    setup.self = self;
    setup.module = modulePath;
#ifdef TS_TSIMPORT_PATH
    setup.tsimport = TS_TSIMPORT_PATH;
#endif
    setup.dir = "/tmp";
    setup.formats = {"table", "json", "csv", "geojson", "svg", "html",
                     "trace", "gpkg", "shp", "dxf",     "kml", "fgb"};
    setup.sizes = {1000000};
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--runs") {
            setup.runs = std::max(std::stoi(args[i + 1]), 1);
        } else if (args[i] == "--sizes") {
            setup.sizes = ParseSizes(args[i + 1]);
        } else if (args[i] == "--formats") {
            setup.formats = SplitList(args[i + 1]);
        } else if (args[i] == "--dir") {
            setup.dir = args[i + 1];
        } else if (args[i] == "--tsimport") {
            setup.tsimport = args[i + 1];
        } else if (args[i] == "--crs") {
            setup.crs = args[i + 1];
        } else if (args[i] == "--ogr2ogr") {
            setup.ogr2ogr = args[i + 1] == "none" ? std::string() : args[i + 1];
        } else if (args[i] == "--option") {
            setup.options.push_back(args[i + 1]);
        } else if (args[i] == "--before") {
            setup.before = args[i + 1];
        } else if (args[i] == "--before-module") {
            setup.beforeModule = args[i + 1];
        } else if (args[i] != "--module") {
            throw std::runtime_error("unknown option " + args[i]);
        }
    }
    if (setup.tsimport.empty()) throw std::runtime_error("no tsimport in this build: give --tsimport PATH");
    return bench::RunHostBenchmark(setup);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        std::string modulePath = TS_MODULE_PATH;
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "--module") modulePath = args[i + 1];
        }
        // Options come in pairs: a lone word (--help) asks for the usage, not for a long run.
        const bool host = !args.empty() && args[0] == "host";
        if (std::find(args.begin(), args.end(), "--help") != args.end()) return Usage(std::cout, 0);
        if ((host || args.empty() || args[0].starts_with("--")) && (args.size() - (host ? 1 : 0)) % 2 != 0)
            return Usage(std::cerr, 2);
        if (!args.empty() && args[0] == "generate" && args.size() >= 3) {
            Write(args[2],
                  bench::GenerateSurvey(std::stoull(args[1]), args.size() > 3 ? std::stoull(args[3]) : 1));
            return 0;
        }
        if (!args.empty() && args[0] == "measure" && args.size() >= 3) {
            Print(args[1] == "import" ? MeasureImport(args[2], modulePath) : MeasureBaseline(args[2]));
            return 0;
        }
        if (!args.empty() && args[0] == "host") return RunHost(SelfPath(argv[0]), args, modulePath);
        int runs = 5;
        std::vector<std::uint64_t> sizes = {10000, 100000, 1000000};
        std::vector<std::uint64_t> crlfSizes = {1000000};
        std::uint64_t emptyFieldsMb = 100;
        std::string dir = "/tmp";
        for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
            if (args[i] == "--runs") {
                runs = std::stoi(args[i + 1]);
            } else if (args[i] == "--sizes") {
                sizes = ParseSizes(args[i + 1]);
            } else if (args[i] == "--crlf") {
                crlfSizes = ParseSizes(args[i + 1]);
            } else if (args[i] == "--empty-fields") {
                emptyFieldsMb = std::stoull(args[i + 1]);
            } else if (args[i] == "--dir") {
                dir = args[i + 1];
            } else if (args[i] != "--module") {
                return Usage(std::cerr, 2);
            }
        }
        return RunTable(SelfPath(argv[0]), std::max(runs, 1), sizes, crlfSizes, emptyFieldsMb, dir,
                        modulePath);
    } catch (const std::exception& error) {
        std::cerr << "ts_bench: " << error.what() << '\n';
        return 1;
    }
}

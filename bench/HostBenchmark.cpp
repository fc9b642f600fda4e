#include "bench/HostBenchmark.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bench/Generator.h"

namespace bench {

namespace {

struct Usage {
    double seconds = 0;       // processor time, user and system
    std::int64_t peakKb = 0;  // peak resident size of the process
};

// Runs `arguments` with standard output and error to /dev/null and returns what it used.
Usage RunProcess(const std::vector<std::string>& arguments, const std::string& output) {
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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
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
    RunProcess({self, "measure", "import", file, "--module", module}, report);
    std::ifstream in(report);
    Usage u;
    in >> u.seconds >> u.peakKb;
    if (!in) throw std::runtime_error("no measurement from " + self);
    return u;
}

template <class T>
T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::uint64_t FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

}  // namespace

int RunHostBenchmark(const HostBenchmarkSetup& setup) {
    const std::string settings = setup.dir + "/bench_settings.ini";  // never written: no --save
    const std::string output = setup.dir + "/bench_output";
    // Start-up: a survey of a few lines, so that the same code runs.
    const std::string empty = setup.dir + "/survey_start.txt";
    std::ofstream(empty, std::ios::binary) << GenerateSurvey(10, 1);
    auto tsimport = [&](const std::string& format, const std::string& file) {
        std::vector<std::string> arguments{setup.tsimport, "--module", setup.module, "--settings",
                                           settings,       "--format", format};
        arguments.insert(arguments.end(), setup.options.begin(), setup.options.end());
        arguments.push_back(file);
        return RunProcess(arguments, output);
    };

    std::printf("%10s %8s %8s %10s %10s %7s %9s %8s %10s %9s %7s\n", "lines", "MB", "format", "tsimport s",
                "module s", "ratio", "peak MB", "B/byte", "module B/b", "output MB", "/json");
    for (const std::uint64_t lines : setup.sizes) {
        const std::string file = setup.dir + "/survey_" + std::to_string(lines) + ".txt";
        {
            const std::string text = GenerateSurvey(lines, 1);
            std::ofstream out(file, std::ios::binary);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
        const double bytes = static_cast<double>(FileSize(file));
        double jsonBytes = 0;  // the size of the JSON output, to compare the others with
        for (const std::string& format : setup.formats) {
            std::vector<double> hostSeconds, moduleSeconds, ratios;
            std::vector<std::int64_t> hostPeaks, modulePeaks;
            for (int run = 0; run < setup.runs; ++run) {
                // In turn, so that both see the same load; start-up is measured on 10 lines.
                const Usage start = tsimport(format, empty);
                const Usage host = tsimport(format, file);
                const Usage module = MeasureModule(setup.self, file, setup.module, setup.dir);
                const double seconds = host.seconds - start.seconds;
                hostSeconds.push_back(seconds);
                moduleSeconds.push_back(module.seconds);
                ratios.push_back(seconds / module.seconds);
                hostPeaks.push_back(host.peakKb - start.peakKb);
                modulePeaks.push_back(module.peakKb);
            }
            const double peak = static_cast<double>(Median(hostPeaks)) * 1024;
            const double outputBytes = static_cast<double>(FileSize(output));
            if (format == "json") jsonBytes = outputBytes;
            std::printf("%10llu %8.2f %8s %10.3f %10.3f %7.2f %9.1f %8.2f %10.2f %9.1f %7.2f\n",
                        static_cast<unsigned long long>(lines), bytes / 1e6, format.c_str(),
                        Median(hostSeconds), Median(moduleSeconds), Median(ratios), peak / 1e6, peak / bytes,
                        static_cast<double>(Median(modulePeaks)) * 1024 / bytes, outputBytes / 1e6,
                        jsonBytes > 0 ? outputBytes / jsonBytes : 0.0);
            std::fflush(stdout);
        }
        std::remove(file.c_str());
    }
    std::remove(output.c_str());
    std::remove(empty.c_str());
    std::remove((setup.dir + "/module_measurement.txt").c_str());
    std::printf(
        "\nmedians of %d runs; tsimport s = processor time of tsimport writing the format to a file, less\n"
        "its time on a survey of 10 lines; module s = the module's import alone into a target that keeps "
        "nothing;\n"
        "ratio taken run by run; peak = tsimport's peak resident size less that on 10 lines, per input\n"
        "byte (module B/b: the module's import alone, the same way); output MB = what the format wrote,\n"
        "/json = that against the JSON output of the same survey (0 when JSON was not measured before it)\n",
        setup.runs);
    return 0;
}

}  // namespace bench

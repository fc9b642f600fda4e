#pragma once
// The host's benchmark: tsimport writing each output format, beside the module's import alone.
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct HostBenchmarkSetup {
    std::string self;      // this program, which measures the module's import alone
    std::string tsimport;  // the tsimport to run
    std::string module;
    std::string dir;  // where the generated surveys go
    std::vector<std::string> formats;
    std::vector<std::uint64_t> sizes;
    std::vector<std::string> options;  // given to tsimport before the file, as --option OPTION
    int runs = 3;
};

int RunHostBenchmark(const HostBenchmarkSetup& setup);

}  // namespace bench

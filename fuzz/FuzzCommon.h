#pragma once
// What both harnesses share: settings drawn from the input, and a finding reported as libFuzzer
// expects (a message, then an abort that it records as a crash).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/hostile/CheckingHost.h"
#include "unit_settings/UnitSettings.h"

namespace fuzz {

// Every setting from one below the smallest choice to one above the largest.
inline UnitSettings ConsumeSettings(FuzzedDataProvider& input) {
    UnitSettings settings;
    for (const SettingDescriptor& setting : kUnitSettings) {
        settings.*setting.field =
            input.ConsumeIntegralInRange<std::int32_t>(-1, static_cast<std::int32_t>(setting.choices.size()));
    }
    return settings;
}

inline checking::HostOptions ConsumeHostOptions(FuzzedDataProvider& input) {
    checking::HostOptions options;
    const auto bits = input.ConsumeIntegral<std::uint8_t>();
    // Mostly a well-behaved host; now and then one that gives no converter.
    options.nullFactory = (bits & 0xF0) == 0xF0;
    options.nullConverters = (bits & 0x80) != 0 ? static_cast<std::uint8_t>(bits & 0x0F) : 0;
    return options;
}

[[noreturn]] inline void Finding(const std::vector<std::string>& violations) {
    for (const std::string& violation : violations)
        std::fprintf(stderr, "broken rule: %s\n", violation.c_str());
    std::abort();
}

}  // namespace fuzz

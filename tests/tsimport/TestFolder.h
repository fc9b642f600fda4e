#pragma once
// A folder of the running test's own in the temporary folder. CTest runs every test in a process
// of its own and several at once, so the name carries the test's name and the process id: no test
// can remove or fill another's folder.
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tsimport/sys/System.h"

namespace tests {

inline std::filesystem::path TestFolder(std::string_view kind) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "tsimport-";
    name += kind;
    name += '-';
    name += test->test_suite_name();
    name += '-';
    name += test->name();
    name += '-';
    name += std::to_string(tsimport::sys::ProcessId());
    for (char& c : name) {
        if (c == '/') c = '_';  // parameterised names
    }
    const auto folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace tests

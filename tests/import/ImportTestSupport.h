#pragma once
// Imports byte-exact files written at test time into the recording fake host.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import/ImportFile.h"
#include "platform/Utf8.h"
#include "tests/fakes/FakeHost.h"

namespace import_test {

using Lines = std::vector<std::string>;

class ImportTest : public fakes::HostTest {
  protected:
    // Writes `bytes` unchanged to a fresh file and returns its path.
    std::string WriteFile(const std::string& bytes) {
        // Named after the test: CTest runs tests side by side, each in its own process.
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        const auto path = std::filesystem::path(testing::TempDir()) /
                          ("ts_import_" + std::string(test->test_suite_name()) + "_" + test->name() + "_" +
                           std::to_string(m_files++) + ".txt");
        std::ofstream(path, std::ios::binary) << bytes;
        m_paths.push_back(path);
        return path.string();
    }

    // The transcript of importing `bytes`.
    Lines Import(const std::string& bytes, const UnitSettings& unitSettings = {}) {
        ImportPath(WriteFile(bytes), unitSettings);
        return transcript.lines;
    }

    void ImportPath(const std::string& path, const UnitSettings& unitSettings = {}) {
        transcript.lines.clear();
        ImportFile(platform::FromUtf8(path).c_str(), &target, unitSettings);
    }

    // Only the lines of the transcript that begin with one of `prefixes`.
    static Lines Only(const Lines& lines, std::initializer_list<std::string> prefixes) {
        Lines kept;
        for (const std::string& line : lines) {
            for (const std::string& prefix : prefixes) {
                if (line.rfind(prefix, 0) == 0) {
                    kept.push_back(line);
                    break;
                }
            }
        }
        return kept;
    }

    void TearDown() override {
        HostTest::TearDown();
        for (const auto& path : m_paths) std::filesystem::remove(path);
    }

  private:
    int m_files = 0;
    std::vector<std::filesystem::path> m_paths;
};

// Settings with every unit left to the file.
inline UnitSettings FromFile() {
    return UnitSettings{.AngleUnit = 0, .DistUnit = 0, .PressureUnit = 0, .TempUnit = 0, .CoordOrder = 0};
}

}  // namespace import_test

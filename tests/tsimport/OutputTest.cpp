#include "tsimport/sys/Output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>

#include <thread>
#endif

namespace {

namespace fs = std::filesystem;

class OutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("ts_output_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::size_t Entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path folder;
};

TEST_F(OutputTest, FileIsReplacedOnlyOnCommitAndTheTemporaryFileNeverStays) {
    const fs::path target = folder / "out.csv";
    std::ofstream(target) << "old";
    {
        tsimport::COutput output(target.string(), true);
        *output.Stream() << "half";
        output.Stream()->flush();
        EXPECT_EQ(Read(target), "old");
        EXPECT_EQ(Entries(), 2u);  // the temporary file beside it
    }                              // dropped without Commit: a failure
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Entries(), 1u);

    {
        tsimport::COutput output(target.string(), true);
        *output.Stream() << "new";
        output.Commit();
    }
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputTest, PathFormatsGetATemporaryPathWithTheExtension) {
    const fs::path target = folder / "plan.gpkg";
    tsimport::COutput output(target.string(), false);
    EXPECT_EQ(output.Stream(), nullptr);
    EXPECT_EQ(output.TemporaryPath().parent_path(), folder);
    EXPECT_EQ(output.TemporaryPath().extension(), ".gpkg");
    std::ofstream(output.TemporaryPath()) << "made by a library";
    output.Commit();
    EXPECT_EQ(Read(target), "made by a library");
}

// A Shapefile set written again over the folder of the last run: the old files go, the new stay.
TEST_F(OutputTest, AFolderOutputReplacesAFullFolder) {
    const fs::path target = folder / "survey";
    fs::create_directories(target);
    std::ofstream(target / "old.shp") << "last run";
    tsimport::COutput output(target.string(), false);
    fs::create_directories(output.TemporaryPath());
    std::ofstream(output.TemporaryPath() / "points.shp") << "this run";
    output.Commit();
    EXPECT_EQ(Read(target / "points.shp"), "this run");
    EXPECT_FALSE(fs::exists(target / "old.shp"));
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputTest, AFolderThatDoesNotExistIsNamedWithTheReason) {
    try {
        tsimport::COutput output((folder / "missing" / "out.csv").string(), true);
        FAIL() << "opened";
    } catch (const tsimport::CError& e) {
        EXPECT_NE(std::string(e.what()).find("out.csv: "), std::string::npos) << e.what();
    }
}

#ifndef _WIN32
// A pipe or device is written as it is; replacing it with a file (as root, even /dev/null) would
// break every other program.
TEST_F(OutputTest, APipeIsWrittenInPlace) {
    const fs::path fifo = folder / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = Read(fifo); });
    {
        tsimport::COutput output(fifo.string(), true);
        *output.Stream() << "through";
        output.Commit();
    }
    reader.join();
    EXPECT_EQ(received, "through");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Entries(), 1u);
}
#endif

}  // namespace

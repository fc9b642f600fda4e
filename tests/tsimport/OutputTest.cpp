#include "tsimport/sys/Output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#endif

#include "tests/tsimport/TestFolder.h"

namespace {

namespace fs = std::filesystem;

class OutputTest : public ::testing::Test {
  protected:
    void SetUp() override { folder = tests::TestFolder("output"); }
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
        tsimport::COutput output(target.string(), tsimport::OutputKind::Stream);
        *output.Stream() << "half";
        output.Stream()->flush();
        EXPECT_EQ(Read(target), "old");
        EXPECT_EQ(Entries(), 2u);  // the temporary file beside it
    }                              // dropped without Commit: a failure
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Entries(), 1u);

    {
        tsimport::COutput output(target.string(), tsimport::OutputKind::Stream);
        *output.Stream() << "new";
        output.Commit();
    }
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputTest, LibrariesMakeTheirFileInAFolderOfTheRunBesideTheDestination) {
    const fs::path target = folder / "plan.gpkg";
    {
        tsimport::COutput output(target.string(), tsimport::OutputKind::File);
        EXPECT_EQ(output.Stream(), nullptr);
        EXPECT_EQ(output.TemporaryPath().parent_path().parent_path(), folder);
        EXPECT_EQ(output.TemporaryPath().filename(), "plan.gpkg");
        EXPECT_FALSE(fs::exists(output.TemporaryPath())) << "the library creates it";
        std::ofstream(output.TemporaryPath()) << "made by a library";
        output.Commit();
    }
    EXPECT_EQ(Read(target), "made by a library");
    EXPECT_EQ(Entries(), 1u);
}

// Regression: a folder output moved the old folder aside and removed it, with everything in it
// (the survey being imported, hidden folders). Now only the layer files of this run replace theirs;
// a Shapefile's old sidecar that the new set lacks goes with it, nothing else.
TEST_F(OutputTest, AFolderOutputReplacesOnlyItsOwnFilesInAnExistingFolder) {
    const fs::path target = folder / "survey";
    fs::create_directories(target / ".hidden");
    std::ofstream(target / "site.txt") << "the survey";
    std::ofstream(target / "points.shp") << "last run";
    std::ofstream(target / "points.prj") << "last run's system";
    std::ofstream(target / "old.shp") << "another run";
    tsimport::COutput output(target.string(), tsimport::OutputKind::Folder);
    fs::create_directories(output.TemporaryPath());
    std::ofstream(output.TemporaryPath() / "points.shp") << "this run";
    std::ofstream(output.TemporaryPath() / "points.dbf") << "this run";
    output.Commit();
    EXPECT_EQ(Read(target / "points.shp"), "this run");
    EXPECT_EQ(Read(target / "points.dbf"), "this run");
    EXPECT_FALSE(fs::exists(target / "points.prj"));
    EXPECT_EQ(Read(target / "site.txt"), "the survey");
    EXPECT_EQ(Read(target / "old.shp"), "another run");
    EXPECT_TRUE(fs::is_directory(target / ".hidden"));
}

TEST_F(OutputTest, AFolderOutputMakesANewFolderWhole) {
    const fs::path target = folder / "new";
    {
        tsimport::COutput output(target.string(), tsimport::OutputKind::Folder);
        fs::create_directories(output.TemporaryPath());
        std::ofstream(output.TemporaryPath() / "points.fgb") << "this run";
        output.Commit();
    }
    EXPECT_EQ(Read(target / "points.fgb"), "this run");
    EXPECT_EQ(Entries(), 1u) << "no temporary folder left";
    EXPECT_THROW(tsimport::COutput((target / "points.fgb").string(), tsimport::OutputKind::Folder),
                 tsimport::CError)
        << "a file is no folder";
}

#ifndef _WIN32
// Regression: temporary names were predictable (the process id) and opened through a link planted
// under them, so another user could make tsimport overwrite any file of the user's.
TEST_F(OutputTest, TemporaryFilesNeverFollowALinkPlantedBesideTheDestination) {
    const fs::path victim = folder / "victim";
    std::ofstream(victim) << "precious";
    const fs::path target = folder / "out.json";
    fs::create_symlink(victim, folder / (".out.tsimport-" + std::to_string(getpid()) + ".json"));
    {
        tsimport::COutput output(target.string(), tsimport::OutputKind::Stream);
        *output.Stream() << "new";
        output.Commit();
    }
    EXPECT_EQ(Read(victim), "precious");
    EXPECT_EQ(Read(target), "new");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777u, 0666u & ~mask) << "the usual permissions";
}
#endif

#ifndef _WIN32
// An output named through a link replaces the file the link ends at, which keeps its permissions;
// the link stays a link, and no temporary file stays beside either.
TEST_F(OutputTest, ALinkedOutputReplacesTheFileItEndsAtAndKeepsItsPermissions) {
    for (const auto kind : {tsimport::OutputKind::Stream, tsimport::OutputKind::File}) {
        SCOPED_TRACE(static_cast<int>(kind));
        fs::create_directories(folder / "real");
        const fs::path real = folder / "real" / "out.csv";
        std::ofstream(real) << "old";
        fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
        fs::create_symlink("real/out.csv", folder / "out.csv");  // relative to the link's folder
        {
            tsimport::COutput output((folder / "out.csv").string(), kind);
            if (kind == tsimport::OutputKind::Stream) {
                *output.Stream() << "new";
            } else {
                EXPECT_EQ(output.TemporaryPath().parent_path().parent_path(), folder / "real");
                std::ofstream(output.TemporaryPath()) << "new";
            }
            output.Commit();
        }
        EXPECT_TRUE(fs::is_symlink(folder / "out.csv"));
        EXPECT_EQ(Read(real), "new");
        EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(Entries(), 2u);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder / "real"), fs::directory_iterator()), 1);
        fs::remove_all(folder / "real");
        fs::remove(folder / "out.csv");
    }
}
#endif

TEST_F(OutputTest, AFolderThatDoesNotExistIsNamedWithTheReason) {
    try {
        tsimport::COutput output((folder / "missing" / "out.csv").string(), tsimport::OutputKind::Stream);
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
        tsimport::COutput output(fifo.string(), tsimport::OutputKind::Stream);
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

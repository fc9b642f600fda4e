#include "tsimport/sys/Output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#endif

#include "tests/tsimport/TestFolder.h"
#include "tsimport/sys/System.h"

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
        const auto output = tsimport::OpenOutput(target.string(), tsimport::OutputKind::Stream);
        *output->Stream() << "half";
        output->Stream()->flush();
        EXPECT_EQ(Read(target), "old");
        EXPECT_EQ(Entries(), 2u);  // the temporary file beside it
    }                              // dropped without Commit: a failure
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Entries(), 1u);

    {
        const auto output = tsimport::OpenOutput(target.string(), tsimport::OutputKind::Stream);
        *output->Stream() << "new";
        output->Commit();
    }
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputTest, LibrariesMakeTheirFileInAFolderOfTheRunBesideTheDestination) {
    const fs::path target = folder / "plan.gpkg";
    {
        const auto output = tsimport::OpenOutput(target.string(), tsimport::OutputKind::File);
        EXPECT_EQ(output->Stream(), nullptr);
        EXPECT_EQ(output->TemporaryPath().parent_path().parent_path(), folder);
        EXPECT_EQ(output->TemporaryPath().filename(), "plan.gpkg");
        EXPECT_FALSE(fs::exists(output->TemporaryPath())) << "the library creates it";
        std::ofstream(output->TemporaryPath()) << "made by a library";
        output->Commit();
    }
    EXPECT_EQ(Read(target), "made by a library");
    EXPECT_EQ(Entries(), 1u);
}

constexpr std::string_view kSidecars[] = {".shx", ".dbf", ".prj"};

// Regression: a folder output moved the old folder aside and removed it, with everything in it
// (the survey being imported, hidden folders). Then it replaced its files one by one, so that a
// failure part way left a .dbf of one run beside the .shp of another. Now the new folder is made
// whole beside the old one, with the old one's other files (the same files, not copies) and
// folders, and swapped in; a Shapefile's old sidecar that the new set lacks goes, nothing else.
TEST_F(OutputTest, AFolderOutputReplacesTheFolderWholeKeepingWhatElseItHolds) {
    const fs::path target = folder / "survey";
    fs::create_directories(target / ".hidden");
    std::ofstream(target / ".hidden" / "inside") << "kept";
    std::ofstream(target / "site.txt") << "the survey";
    std::ofstream(target / "points.shp") << "last run";
    std::ofstream(target / "points.prj") << "last run's system";
    std::ofstream(target / "old.shp") << "another run";
    const auto survey = fs::hard_link_count(target / "site.txt");
    {
        const auto output = tsimport::OpenOutput(target.string(), tsimport::OutputKind::Folder, kSidecars);
        fs::create_directories(output->TemporaryPath());
        std::ofstream(output->TemporaryPath() / "points.shp") << "this run";
        std::ofstream(output->TemporaryPath() / "points.dbf") << "this run";
        output->Commit();
    }
    EXPECT_EQ(Read(target / "points.shp"), "this run");
    EXPECT_EQ(Read(target / "points.dbf"), "this run");
    EXPECT_FALSE(fs::exists(target / "points.prj"));
    EXPECT_EQ(Read(target / "site.txt"), "the survey");
    EXPECT_EQ(fs::hard_link_count(target / "site.txt"), survey) << "the same file, no link left";
    EXPECT_EQ(Read(target / "old.shp"), "another run");
    EXPECT_EQ(Read(target / ".hidden" / "inside"), "kept");
    EXPECT_EQ(Entries(), 1u) << "no temporary folder left";
}

// A failure part way leaves the old folder as it was: nothing of the new set in it.
TEST_F(OutputTest, AFolderOutputThatCannotBePutInPlaceLeavesTheOldFolderWhole) {
    const fs::path target = folder / "survey";
    fs::create_directories(target / "points.shx");  // in the way of a file of the new set
    std::ofstream(target / "points.shp") << "last run";
    std::ofstream(target / "points.dbf") << "last run";
    {
        const auto output = tsimport::OpenOutput(target.string(), tsimport::OutputKind::Folder, kSidecars);
        fs::create_directories(output->TemporaryPath());
        for (const char* name : {"points.shp", "points.shx", "points.dbf"})
            std::ofstream(output->TemporaryPath() / name) << "this run";
        EXPECT_THROW(output->Commit(), tsimport::CError);
    }
    EXPECT_EQ(Read(target / "points.shp"), "last run");
    EXPECT_EQ(Read(target / "points.dbf"), "last run");
    EXPECT_TRUE(fs::is_directory(target / "points.shx"));
    EXPECT_EQ(Entries(), 1u) << "no temporary folder left";
}

// Regression: two runs writing one folder at once could leave files of both. Each round, two
// writers of different surveys commit at once: the folder holds one survey's files alone.
TEST_F(OutputTest, RunsWritingOneFolderAtOnceNeverMixTheirFiles) {
    const fs::path target = folder / "survey";
    for (int round = 0; round < 15; ++round) {
        std::vector<std::thread> runs;
        for (const char* survey : {"first", "second"}) {
            runs.emplace_back([&, survey] {
                try {
                    const auto output = tsimport::OpenOutput(target.string(), tsimport::OutputKind::Folder);
                    fs::create_directories(output->TemporaryPath());
                    for (const char* name : {"points.shp", "points.shx", "points.dbf", "stations.shp"})
                        std::ofstream(output->TemporaryPath() / name) << survey;
                    output->Commit();
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                }
            });
        }
        for (std::thread& run : runs) run.join();
        const std::string survey = Read(target / "points.shp");
        for (const char* name : {"points.shx", "points.dbf", "stations.shp"})
            ASSERT_EQ(Read(target / name), survey) << "round " << round << ": " << name;
    }
    EXPECT_EQ(Entries(), 1u) << "no temporary folder left";
}

TEST_F(OutputTest, AFolderOutputMakesANewFolderWhole) {
    const fs::path target = folder / "new";
    {
        const auto output = tsimport::OpenOutput(target.string(), tsimport::OutputKind::Folder);
        fs::create_directories(output->TemporaryPath());
        std::ofstream(output->TemporaryPath() / "points.fgb") << "this run";
        output->Commit();
    }
    EXPECT_EQ(Read(target / "points.fgb"), "this run");
    EXPECT_EQ(Entries(), 1u) << "no temporary folder left";
    EXPECT_THROW(tsimport::OpenOutput((target / "points.fgb").string(), tsimport::OutputKind::Folder),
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
        const auto output = tsimport::OpenOutput(target.string(), tsimport::OutputKind::Stream);
        *output->Stream() << "new";
        output->Commit();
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
            const auto output = tsimport::OpenOutput((folder / "out.csv").string(), kind);
            if (kind == tsimport::OutputKind::Stream) {
                *output->Stream() << "new";
            } else {
                EXPECT_EQ(output->TemporaryPath().parent_path().parent_path(), folder / "real");
                std::ofstream(output->TemporaryPath()) << "new";
            }
            output->Commit();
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
        const auto output =
            tsimport::OpenOutput((folder / "missing" / "out.csv").string(), tsimport::OutputKind::Stream);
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
        const auto output = tsimport::OpenOutput(fifo.string(), tsimport::OutputKind::Stream);
        *output->Stream() << "through";
        output->Commit();
    }
    reader.join();
    EXPECT_EQ(received, "through");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Entries(), 1u);
}
#endif

// The null device (and, on Windows, any name the system takes for a device) is written as it is,
// by each kind of output: no temporary file beside it, no file made in its place, and a folder
// output is refused.
TEST_F(OutputTest, TheNullDeviceIsWrittenInPlace) {
#ifdef _WIN32
    const std::vector<std::string> devices = {"NUL", "nul", "\\\\.\\NUL"};
#else
    const std::vector<std::string> devices = {"/dev/null"};
#endif
    const fs::path before = fs::current_path();
    fs::current_path(folder);  // where a temporary file beside a relative name would go
    for (const std::string& device : devices) {
        SCOPED_TRACE(device);
        EXPECT_NO_THROW({
            const auto output = tsimport::OpenOutput(device, tsimport::OutputKind::Stream);
            *output->Stream() << "gone";
            output->Commit();
        });
        EXPECT_NO_THROW({
            const auto output = tsimport::OpenOutput(device, tsimport::OutputKind::File);
            std::ofstream(output->TemporaryPath(), std::ios::binary) << "made by a library";
            output->Commit();
        });
        try {
            const auto output = tsimport::OpenOutput(device, tsimport::OutputKind::Folder);
            ADD_FAILURE() << "a folder output opened";
        } catch (const tsimport::CError& e) {
            EXPECT_NE(std::string(e.what()).find("no folder"), std::string::npos) << e.what();
        }
        EXPECT_EQ(Entries(), 0u);
    }
    fs::current_path(before);

#ifdef _WIN32
    // The console is a device too (written in place; Wine without a console cannot open it).
    EXPECT_TRUE(tsimport::sys::IsDevice("CON"));
#endif
    std::ofstream(folder / "out.csv") << "a file";
    EXPECT_FALSE(tsimport::sys::IsDevice(folder / "out.csv"));
    EXPECT_FALSE(tsimport::sys::IsDevice(folder));
    EXPECT_FALSE(tsimport::sys::IsDevice(folder / "missing.csv"));
}

#ifdef _WIN32
// A file that another program holds open without letting it be replaced (a table open in a
// spreadsheet program) is left as it is, and the message says what to do: close it there.
TEST_F(OutputTest, AFileHeldOpenElsewhereSaysToCloseItThere) {
    const fs::path target = folder / "open.csv";
    std::ofstream(target) << "old";
    const HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    try {
        const auto output = tsimport::OpenOutput(target.string(), tsimport::OutputKind::Stream);
        *output->Stream() << "new";
        output->Commit();
        ADD_FAILURE() << "replaced a file held open";
    } catch (const tsimport::CError& e) {
        // The program's name where the system can tell it, else a description of it.
        EXPECT_TRUE(std::string_view(e.what()).starts_with("cannot write " + target.string() + ": "))
            << e.what();
        EXPECT_NE(std::string(e.what()).find("; close it in "), std::string::npos) << e.what();
        EXPECT_TRUE(std::string_view(e.what()).ends_with(" and run again")) << e.what();
    }
    CloseHandle(held);
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Entries(), 1u);
}
#endif

}  // namespace

#include "tsimport/host/SettingsStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tsimport/TestFolder.h"
#include "tsimport/sys/TemporaryFile.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSection = "{A16C9E04-E372-4B38-AAFE-77959DCC08CD}";

// The names in `folder`; the lock file a save holds on Windows is among them only while it saves.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory = tests::TestFolder("settings");
        path = directory / "settings.ini";
    }
    void TearDown() override { fs::remove_all(directory); }

    void WriteText(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string ReadText() const {
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    fs::path directory;
    fs::path path;
};

TEST_F(SettingsStoreTest, MissingFileGivesTheDefaults) {
    tsimport::CIniSettings store(kSection);
    store.Load(path);
    EXPECT_EQ(store.ReadInt(TS_TEXT("AngleUnit"), 4), 4);
    EXPECT_EQ(store.ReadInt(TS_TEXT("DistUnit"), 0), 0);
}

TEST_F(SettingsStoreTest, EveryValueRoundTripsAlsoOutsideItsTable) {
    const std::pair<const platform::WChar*, std::int32_t> values[] = {
        {TS_TEXT("AngleUnit"), 2},
        {TS_TEXT("DistUnit"), std::numeric_limits<std::int32_t>::min()},
        {TS_TEXT("PressureUnit"), 9},
        {TS_TEXT("TempUnit"), -1},
        {TS_TEXT("CoordOrder"), std::numeric_limits<std::int32_t>::max()},
    };
    tsimport::CIniSettings written(kSection);
    for (const auto& [key, value] : values) written.WriteInt(key, value);
    written.Save(path);

    tsimport::CIniSettings read(kSection);
    read.Load(path);
    for (const auto& [key, value] : values) EXPECT_EQ(read.ReadInt(key, 123), value);
    EXPECT_EQ(ReadText(),
              "[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\nAngleUnit=2\nDistUnit=-2147483648\nPressureUnit=9\n"
              "TempUnit=-1\nCoordOrder=2147483647\n");
}

// Regression: saving dropped comments and blank lines. Only the lines of the values written change;
// a key not there yet goes after the last line of the section, which may appear more than once.
TEST_F(SettingsStoreTest, SavingChangesOnlyTheLinesOfTheValues) {
    WriteText(
        "; units of the survey import\n[other]\nkey=text\n\n[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\n"
        "  AngleUnit = 1   ; not a comment: part of the value\n# gons next time?\nNote=kept\n\n[last]\n"
        "[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\nTempUnit=\n\n# the end\n");
    tsimport::CIniSettings store(kSection);
    store.Load(path);
    store.WriteInt(TS_TEXT("AngleUnit"), 3);
    store.WriteInt(TS_TEXT("TempUnit"), 2);
    store.WriteInt(TS_TEXT("DistUnit"), 2);
    store.Save(path);
    EXPECT_EQ(ReadText(),
              "; units of the survey import\n[other]\nkey=text\n\n[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\n"
              "  AngleUnit = 3\n# gons next time?\nNote=kept\n\n[last]\n"
              "[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\nTempUnit=2\nDistUnit=2\n\n# the end\n");
}

TEST_F(SettingsStoreTest, NewSectionFollowsABlankLine) {
    WriteText("[other]\nkey=text");  // no line end at the end
    tsimport::CIniSettings store(kSection);
    store.Load(path);
    store.WriteInt(TS_TEXT("AngleUnit"), 1);
    store.Save(path);
    EXPECT_EQ(ReadText(), "[other]\nkey=text\n\n[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\nAngleUnit=1\n");
}

// Regression: a file that began with a UTF-8 byte-order mark was refused, which blocked every import.
// What an editor put there, the mark and CR LF line ends, stays.
TEST_F(SettingsStoreTest, ByteOrderMarkAndCrLfAreReadAndKept) {
    const struct {
        const char* name;
        std::string before, after;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\nAngleUnit=1\n",
         "\xEF\xBB\xBF[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\nAngleUnit=2\n"},
        {"CR LF", "[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\r\nAngleUnit=1\r\n; note\r\n",
         "[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\r\nAngleUnit=2\r\n; note\r\n"},
        {"both", "\xEF\xBB\xBF[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\r\nAngleUnit=1",
         "\xEF\xBB\xBF[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\r\nAngleUnit=2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(c.before);
        tsimport::CIniSettings store(kSection);
        store.Load(path);
        EXPECT_EQ(store.ReadInt(TS_TEXT("AngleUnit"), 4), 1);
        store.WriteInt(TS_TEXT("AngleUnit"), 2);
        store.Save(path);
        EXPECT_EQ(ReadText(), c.after);
    }
}

// A save that was killed leaves its temporary file; the next save removes it, and nothing else.
TEST_F(SettingsStoreTest, TemporaryFileOfAKilledSaveIsRemovedByTheNext) {
    const fs::path leftover = directory / ".settings.tsimport-0a1b2c3d4e.ini";
    std::ofstream(leftover, std::ios::binary) << "[half";
    const fs::path users[] = {directory / "settings.ini.tmp", directory / ".settings.tsimport-mine.ini"};
    for (const fs::path& file : users) std::ofstream(file, std::ios::binary) << "mine";
    tsimport::CIniSettings store(kSection);
    store.WriteInt(TS_TEXT("AngleUnit"), 1);
    store.Save(path);
    EXPECT_FALSE(fs::exists(leftover));
    for (const fs::path& file : users) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(ReadText(), "[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\nAngleUnit=1\n");
}

// Regression: every save wrote the same FILE.tmp, so one run could rename another's half-written
// file into place, and a save made from what was read at the start dropped what others saved since.
// Runs that each write a section of their own, at once, over and over: every save lands whole and
// keeps the others' sections and the user's comment.
TEST_F(SettingsStoreTest, ConcurrentSavesEachLandWholeAndKeepTheOthers) {
    WriteText("; mine\n[other]\nkept=1\n");
    constexpr int kRuns = 8;
    std::vector<std::thread> runs;
    std::atomic<int> failures{0};
    for (int run = 0; run < kRuns; ++run) {
        runs.emplace_back([this, run, &failures] {
            for (int round = 0; round < 20; ++round) {
                try {
                    tsimport::CIniSettings store("run" + std::to_string(run));
                    store.Load(path);
                    store.WriteInt(TS_TEXT("Round"), round);
                    store.Save(path);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                    ++failures;
                }
            }
        });
    }
    for (std::thread& run : runs) run.join();
    EXPECT_EQ(failures, 0);
    const std::string text = ReadText();
    EXPECT_TRUE(text.starts_with("; mine\n[other]\nkept=1\n")) << text;
    for (int run = 0; run < kRuns; ++run) {
        EXPECT_NE(text.find("[run" + std::to_string(run) + "]\nRound=19\n"), std::string::npos) << text;
    }
    EXPECT_EQ(FilesIn(directory), std::vector<std::string>{"settings.ini"});
}

// Regression: each save wrote every value as it was when its run started, so runs that each
// changed one key at once lost the others' changes. A save writes what its run changed (and what
// the file lacks): five runs changing five keys at once keep all five, round after round.
TEST_F(SettingsStoreTest, ConcurrentSavesOfOneSectionKeepEveryRunsChange) {
    const platform::WChar* const keys[] = {TS_TEXT("AngleUnit"), TS_TEXT("DistUnit"), TS_TEXT("PressureUnit"),
                                           TS_TEXT("TempUnit"), TS_TEXT("CoordOrder")};
    for (int round = 1; round <= 60; ++round) {
        std::vector<std::thread> runs;
        for (std::size_t run = 0; run < std::size(keys); ++run) {
            runs.emplace_back([&, run] {
                try {
                    // As the plug-in does: read all, then write all, the one changed among them.
                    tsimport::CIniSettings store(kSection);
                    store.Load(path);
                    std::int32_t values[std::size(keys)];
                    for (std::size_t key = 0; key < std::size(keys); ++key)
                        values[key] = store.ReadInt(keys[key], 0);
                    values[run] = round;
                    for (std::size_t key = 0; key < std::size(keys); ++key)
                        store.WriteInt(keys[key], values[key]);
                    store.Save(path);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                }
            });
        }
        for (std::thread& run : runs) run.join();
        tsimport::CIniSettings read(kSection);
        read.Load(path);
        for (const platform::WChar* key : keys) ASSERT_EQ(read.ReadInt(key, 0), round) << ReadText();
    }
}

// Regression: a save waited silently for as long as another process held the lock.
TEST_F(SettingsStoreTest, SaveWaitsForAnotherRunOnlyForAWhileAndSaysWhy) {
    const tsimport::sys::CFolderLock other(directory, std::chrono::milliseconds(0));
    tsimport::CIniSettings store(kSection);
    store.WriteInt(TS_TEXT("AngleUnit"), 3);
    try {
        store.Save(path, std::chrono::milliseconds(100));
        FAIL() << "saved while another run held the lock";
    } catch (const tsimport::CError& e) {
        EXPECT_EQ(e.Status(), tsimport::ExitStatus::Usage);
        EXPECT_NE(std::string(e.what()).find("another tsimport held it"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(path));
}

#ifndef _WIN32
// Regression: saving replaced a linked settings file with a regular one (the link's target kept
// the old values) and reset a private file to the usual permissions.
TEST_F(SettingsStoreTest, SaveWritesThroughLinksAndKeepsPermissions) {
    fs::create_directories(directory / "real");
    const fs::path real = directory / "real" / "settings.ini";
    std::ofstream(real, std::ios::binary) << "[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\nAngleUnit=1\n";
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("real/settings.ini", directory / "middle.ini");  // relative to the link's folder
    fs::create_symlink(directory / "middle.ini", path);

    tsimport::CIniSettings store(kSection);
    store.Load(path);
    store.WriteInt(TS_TEXT("AngleUnit"), 2);
    store.Save(path);

    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_TRUE(fs::is_symlink(directory / "middle.ini"));
    EXPECT_EQ(ReadText(), "[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\nAngleUnit=2\n");
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& entry : fs::directory_iterator(directory / "real")) {
        EXPECT_EQ(entry.path().filename(), "settings.ini") << "no temporary file left";
    }
}
#endif

TEST_F(SettingsStoreTest, ValuesThatAreNoIntegerReadAsTheDefault) {
    WriteText(
        "[{A16C9E04-E372-4B38-AAFE-77959DCC08CD}]\nAngleUnit=abc\nDistUnit=1.5\nPressureUnit=2147483648\n"
        "TempUnit=\nCoordOrder= 2\n");
    tsimport::CIniSettings store(kSection);
    store.Load(path);
    EXPECT_EQ(store.ReadInt(TS_TEXT("AngleUnit"), 4), 4);
    EXPECT_EQ(store.ReadInt(TS_TEXT("DistUnit"), 0), 0);
    EXPECT_EQ(store.ReadInt(TS_TEXT("PressureUnit"), 0), 0);
    EXPECT_EQ(store.ReadInt(TS_TEXT("TempUnit"), 0), 0);
    EXPECT_EQ(store.ReadInt(TS_TEXT("CoordOrder"), 0), 2);  // blanks around a value are not part of it
}

TEST_F(SettingsStoreTest, MalformedFileIsAnErrorNamingTheLine) {
    WriteText("[units]\nAngleUnit=1\n[unclosed\n");
    tsimport::CIniSettings store(kSection);
    try {
        store.Load(path);
        FAIL() << "no error";
    } catch (const tsimport::CError& e) {
        EXPECT_NE(std::string(e.what()).find("settings.ini:3:"), std::string::npos) << e.what();
    }
}

TEST_F(SettingsStoreTest, SaveCreatesTheFolderAndLeavesNoTemporaryFile) {
    const fs::path nested = directory / "a" / "b" / "settings.ini";
    tsimport::CIniSettings store(kSection);
    store.WriteInt(TS_TEXT("AngleUnit"), 1);
    store.Save(nested);
    store.WriteInt(TS_TEXT("AngleUnit"), 2);
    store.Save(nested);  // replaces the file written before

    EXPECT_EQ(FilesIn(nested.parent_path()), std::vector<std::string>{"settings.ini"});
    tsimport::CIniSettings read(kSection);
    read.Load(nested);
    EXPECT_EQ(read.ReadInt(TS_TEXT("AngleUnit"), 0), 2);
}

TEST_F(SettingsStoreTest, FailedSaveLeavesNoTemporaryFile) {
    // A folder where the file should go: the rename cannot replace it.
    const fs::path blocked = directory / "blocked";
    fs::create_directories(blocked / "inside");
    tsimport::CIniSettings store(kSection);
    store.WriteInt(TS_TEXT("AngleUnit"), 3);
    EXPECT_THROW(store.Save(blocked), tsimport::CError);
    EXPECT_EQ(FilesIn(directory), std::vector<std::string>{"blocked"});
}

TEST_F(SettingsStoreTest, AKeyNeverSavedReadsAsTheHostsDefaultAndASavedOneKeepsItsValue) {
    WriteText(std::string("[") + kSection + "]\nAngleUnit=4\n");
    tsimport::CIniSettings settings(kSection);
    settings.Load(path);
    settings.DefaultTo("AngleUnit", 0);
    settings.DefaultTo("DistUnit", 0);
    EXPECT_EQ(settings.ReadInt(TS_TEXT("AngleUnit"), 7), 4);
    EXPECT_EQ(settings.ReadInt(TS_TEXT("DistUnit"), 7), 0);
    EXPECT_EQ(settings.ReadInt(TS_TEXT("TempUnit"), 7), 7);  // no default of ours: the reader's
}

}  // namespace

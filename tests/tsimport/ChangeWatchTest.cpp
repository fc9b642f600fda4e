/*
 * Checks that a watch placed in front of another import observer passes events on and reports a
 * file as an error when it changed on disk while it was being imported. The tests write files into
 * a folder, start them by full path, alter them and let the next start or Finish trigger the
 * comparison. A recorder behind the watch turns each start and error into a line of text. The
 * lines are compared in order, because a change must be named before the next file starts.
 */
#include "tsimport/host/ChangeWatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tsimport/TestFolder.h"

namespace {

namespace fs = std::filesystem;

class CRecordingObserver final : public tsimport::IImportObserver {
  public:
    void FileStarted(const tsimport::FileInfo& file) override { lines.push_back("start " + file.name); }
    void ErrorReported(const tsimport::FileInfo& file, const tsimport::FileError& error) override {
        lines.push_back(file.name + ": " + error.message);
    }
    void ProgressChanged(const tsimport::FileInfo&, float) override {}
    std::vector<std::string> lines;
};

class ChangeWatchTest : public ::testing::Test {
  protected:
    void SetUp() override { directory = tests::TestFolder("watch"); }
    void TearDown() override { fs::remove_all(directory); }

    std::string Write(const std::string& name, const std::string& text) {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // on disk before its path is returned. Binary mode keeps "\n" one byte on Windows too.
        std::ofstream(directory / name, std::ios::binary) << text;
        return (directory / name).string();
    }
    void Start(const std::string& name) {
        tsimport::FileInfo file;
        file.name = name;
        watch.FileStarted(file);
    }
    std::string Changed(const std::string& name) const { return name + ": " + tsimport::kFileChangedMessage; }

    fs::path directory;
    CRecordingObserver observer;
    // Must stay below observer: members are constructed in the order of declaration, and the watch
    // is given the observer.
    tsimport::CChangeWatch watch{observer};
};

TEST_F(ChangeWatchTest, EachFileIsCheckedWhenTheNextStartsAndTheLastAtTheEnd) {
    const std::string grown = Write("grown.txt", "A,P1\n");
    const std::string same = Write("same.txt", "A,P1\n");
    const std::string rewritten = Write("rewritten.txt", "A,P1\n");
    const std::string missing = (directory / "missing.txt").string();

    Start(grown);
    // Grows the file from 5 to 10 bytes. The report is due when the next file starts, so it stands
    // before "start" of same.txt.
    std::ofstream(grown, std::ios::app) << "A,P2\n";
    Start(same);
    // Absent at its start and still absent at the check, so nothing changed and no line is
    // expected.
    Start(missing);
    Start(rewritten);
    // The same size, written later: only the time tells.
    const auto before = fs::last_write_time(rewritten);
    std::ofstream(rewritten, std::ios::binary) << "A,P9\n";
    // Set by hand, since two writes in quick succession can get the same time where the file
    // system keeps it coarsely.
    fs::last_write_time(rewritten, before + std::chrono::seconds(2));
    watch.Finish();
    watch.Finish();  // nothing left to check

    const std::vector<std::string> expected = {"start " + grown,   Changed(grown),       "start " + same,
                                               "start " + missing, "start " + rewritten, Changed(rewritten)};
    EXPECT_EQ(observer.lines, expected);
}

TEST_F(ChangeWatchTest, FileRemovedOrTruncatedWhileImportedIsNamed) {
    const std::string removed = Write("removed.txt", "A,P1\n");
    const std::string truncated = Write("truncated.txt", "A,P1\nA,P2\n");
    Start(removed);
    fs::remove(removed);
    Start(truncated);
    // Cuts the file from 10 bytes to 3. It is the last file started, so Finish has to find this.
    fs::resize_file(truncated, 3);
    watch.Finish();
    const std::vector<std::string> expected = {"start " + removed, Changed(removed), "start " + truncated,
                                               Changed(truncated)};
    EXPECT_EQ(observer.lines, expected);
}

}  // namespace

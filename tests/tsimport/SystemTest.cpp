// What tsimport does itself on Windows that a shell does elsewhere.
#include "tsimport/sys/System.h"

#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tsimport/TestFolder.h"
#include "tsimport/sys/SystemText.h"

namespace {

#ifdef _WIN32
// A failure of the C runtime reads in the system's words and language, as cmd shows them.
TEST(SystemText, ErrnoReadsAsTheSystemsMessage) {
    for (const int error : {ENOENT, EACCES, ENOSPC}) {
        SCOPED_TRACE(error);
        const std::string text = tsimport::sys::ErrorText(error);
        EXPECT_NE(text, std::generic_category().message(error));
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text.back(), '.');
    }
}

TEST(ExpandWildcards, AsWindowsConsoleProgramsDo) {
    namespace fs = std::filesystem;
    const fs::path directory = tests::TestFolder("wildcards");
    fs::create_directories(directory / "sub");
    fs::create_directories(directory / "n" / "dir.txt");
    for (const char* name : {"b.txt", "A.txt", "c.TXT", "ab.txt", "sub/x.txt", "notes.md", "n/file10.txt",
                             "n/file9.txt", "n/file1.txt"}) {
        std::ofstream(directory / name) << "A,P1\n";
    }
    const std::string folder = tsimport::sys::PathToUtf8(directory);
    const struct {
        const char* name;
        std::vector<std::string> arguments, expected;
    } cases[] = {
        {"alphabetical, whatever the case",
         {folder + "/*.txt"},
         {folder + "/A.txt", folder + "/ab.txt", folder + "/b.txt", folder + "/c.TXT"}},
        {"one character", {folder + "\\?.txt"}, {folder + "\\A.txt", folder + "\\b.txt", folder + "\\c.TXT"}},
        {"each argument in its place",
         {"first.txt", folder + "/sub/*", "last.txt"},
         {"first.txt", folder + "/sub/x.txt", "last.txt"}},
        {"no match stays as given", {folder + "/*.csv", "plain.txt"}, {folder + "/*.csv", "plain.txt"}},
        {"wildcards in a folder are not expanded", {folder + "/s*/x.txt"}, {folder + "/s*/x.txt"}},
        {"numbers by their value, and files only",
         {folder + "/n/*.txt"},
         {folder + "/n/file1.txt", folder + "/n/file9.txt", folder + "/n/file10.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tsimport::sys::ExpandWildcards(c.arguments), c.expected);
    }
    fs::remove_all(directory);
}
#endif

}  // namespace

/*
 * Checks what the console reporter writes for file starts, progress and errors, both with a
 * terminal and without one. Each reporter test gives it a temporary file as its stream, ends the
 * reporter's life in an inner block, and then compares every byte the stream holds. The escaping
 * of control characters is checked on FormatError directly, without a stream.
 */
#include "tsimport/cli/ConsoleReporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Contents(std::FILE* file) {
    // C requires a repositioning or a flush between writing to a stream and reading from it;
    // rewind does this and goes back to the start.
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, read);
    return text;
}

tsimport::FileInfo File(const char* name) {
    tsimport::FileInfo file;
    file.name = name;
    return file;
}

TEST(ConsoleReporterTest, WithoutATerminalOnlyErrorsAreWritten) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        // The reporter must be gone before Contents reads, so that what it writes at its end is
        // compared as well.
        tsimport::CConsoleReporter reporter(stream, false);
        const auto file = File("a.txt");
        reporter.FileStarted(file);
        reporter.ProgressChanged(file, 50);
        EXPECT_FALSE(reporter.AnyError());
        reporter.ErrorReported(file, {3, "Не задано имя цели"});
        EXPECT_TRUE(reporter.AnyError());
    }
    EXPECT_EQ(Contents(stream), "a.txt:3: Не задано имя цели\n");
    std::fclose(stream);
}

// What reaches the terminal shows control characters as escapes, C1 ones and DEL included;
// everything else, bytes that are no UTF-8 too, stays as it was given.
TEST(ConsoleReporterTest, ControlCharactersInNamesAndMessagesAreShownEscaped) {
    struct Case {
        std::string name, message, shown;
    };
    const Case cases[] = {
        {"a.txt", "plain", "a.txt: plain"},
        {"\x1b]0;pwned\x07.txt", "x", "\\x1b]0;pwned\\x07.txt: x"},
        {"съёмка\xFF.txt", "line\nbreak\t\x7f", "съёмка\xFF.txt: line\\x0abreak\\x09\\x7f"},
        {"c1\xC2\x9B"
         "2J",
         "Ж", "c1\\u009b2J: Ж"},
        {"lone\x9B"
         "2J\xE9",
         "", "lone\\x9b2J\xE9: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(tsimport::FormatError(File(c.name.c_str()), {std::nullopt, c.message}), c.shown);
    }
}

TEST(ConsoleReporterTest, BarIsClearedBeforeAnErrorAndAtTheEnd) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    // Blanks overwrite 78 columns, and the second "\r" puts the cursor back at the left edge for
    // the next text.
    const std::string clear = "\r" + std::string(78, ' ') + "\r";
    {
        tsimport::CConsoleReporter reporter(stream, true);
        const auto file = File("a.txt");
        reporter.FileStarted(file);
        reporter.ProgressChanged(file, 50.0f);
        reporter.ProgressChanged(file, 50.9f);  // the same whole percent: not drawn again
        reporter.ErrorReported(file, {std::nullopt, "Не удается открыть файл"});
        // Drawn on a fresh line after the error. The bar has 30 cells: 50 percent fills 15 of
        // them, 100 percent all.
        reporter.ProgressChanged(file, 100.0f);
    }
    EXPECT_EQ(Contents(stream), "\ra.txt [###############...............]  50%" + clear +
                                    "a.txt: Не удается открыть файл\n"
                                    "\ra.txt [##############################] 100%" +
                                    clear);
    std::fclose(stream);
}

}  // namespace

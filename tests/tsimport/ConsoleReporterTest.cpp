#include "tsimport/cli/ConsoleReporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Contents(std::FILE* file) {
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

TEST(ConsoleReporterTest, BarIsClearedBeforeAnErrorAndAtTheEnd) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    const std::string clear = "\r" + std::string(78, ' ') + "\r";
    {
        tsimport::CConsoleReporter reporter(stream, true);
        const auto file = File("a.txt");
        reporter.FileStarted(file);
        reporter.ProgressChanged(file, 50.0f);
        reporter.ProgressChanged(file, 50.9f);  // the same whole percent: not drawn again
        reporter.ErrorReported(file, {std::nullopt, "Не удается открыть файл"});
        reporter.ProgressChanged(file, 100.0f);
    }
    EXPECT_EQ(Contents(stream), "\ra.txt [###############...............]  50%" + clear +
                                    "a.txt: Не удается открыть файл\n"
                                    "\ra.txt [##############################] 100%" +
                                    clear);
    std::fclose(stream);
}

}  // namespace

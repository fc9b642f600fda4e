#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tsimport/survey/SafeText.h"
#include "tsimport/sys/FileStream.h"

namespace {

TEST(TerminalText, LinesKeepTheirEndsAndTabsAndEscapeTheRest) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"name,code\nP1,\tok\n", "name,code\nP1,\tok\n"},
        {"P\x1b]0;owned\x07\n", "P\\x1b]0;owned\\x07\n"},
        {"a\rb\n", "a\\x0db\n"},
        {"\xc2\x9b"
         "31m\n",
         "\\u009b31m\n"},
        {"Точка 1\n", "Точка 1\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(tsimport::ForTerminalLines(c.text), c.shown) << c.text;
}

// The filter sees the text in pieces of at most the buffer's size; a control character must be
// caught, and a character of several bytes kept whole, wherever a piece ends.
TEST(TerminalText, AFilteredStreamGivesTheSameTextWhateverItsPieces) {
    // A line longer than the buffer (64 KiB), with a character across its end, then short lines.
    std::string text = std::string(65535, 'x') + "Пункт\x1b[2J,1.5\n";
    while (text.size() < 200000) text += "Пункт\x1b[2J,1.5\n";
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        tsimport::CFileStream stream(file);
        stream.Filter(&tsimport::ForTerminalLines);
        stream << text.substr(0, 65000);
        for (std::size_t at = 65000; at < text.size(); at += 4099) stream << text.substr(at, 4099);
        stream.put('!');
        stream.flush();
        EXPECT_EQ(stream.Error(), 0);
    }
    std::rewind(file);
    std::string written;
    char buffer[65536];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, file)) written.append(buffer, read);
    std::fclose(file);
    EXPECT_EQ(written, tsimport::ForTerminalLines(text + "!"));
}

}  // namespace

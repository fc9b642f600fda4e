// Reading a survey file's lines as the module does, telling its keys and its encoding, and the
// copies that tsimport hands the module.
#include "tsimport/host/LineScan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tsimport/TestFolder.h"
#include "tsimport/sys/Encoding.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/TemporaryFile.h"
#include "tsimport/sys/TextLines.h"

namespace {

namespace fs = std::filesystem;
using tsimport::KeyOf;

// Every test starts with its folder made in SetUp and loses it in TearDown with all that was
// written there, so the tests may leave their files behind. Only tests that read or write files
// use this fixture.
class LineScan : public ::testing::Test {
  protected:
    void SetUp() override { m_folder = tests::TestFolder("linescan"); }
    void TearDown() override { fs::remove_all(m_folder); }

    // Binary mode keeps "\r\n", a lone "\r" and 0x1A on disk as given, since text mode may change
    // line ends. The stream is a temporary that closes at the end of its statement, so the bytes
    // are in the file before the path is returned.
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = m_folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Binary again, so that a comparison sees the line ends really written.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Collects the lines as copies, which do not depend on how long the view stays valid. The
    // index must equal the number of lines already collected: it counts from zero and skips no
    // line, not even an empty one.
    static std::vector<std::string> Lines(const fs::path& path) {
        std::vector<std::string> lines;
        EXPECT_TRUE(tsimport::sys::ForEachLine(path, [&](std::uint64_t index, std::string_view line) {
            EXPECT_EQ(index, lines.size());
            lines.emplace_back(line);
        }));
        return lines;
    }

    fs::path m_folder;
};

TEST_F(LineScan, LinesAsTextModeGivesThem) {
    using Texts = std::vector<std::string>;
    // The newline at the end starts no further line: two lines, not three.
    EXPECT_EQ(Lines(Write("crlf.txt", "A,1\r\nB,2\r\n")), (Texts{"A,1", "B,2"}));
    // Only a "\r" right before "\n" is dropped; one inside a line, or at the end of the file
    // without "\n", stays as text.
    EXPECT_EQ(Lines(Write("lone_cr.txt", "A,1\rB\n\r")), (Texts{"A,1\rB", "\r"}));
    EXPECT_EQ(Lines(Write("no_end.txt", "A,1\n\nB,2")), (Texts{"A,1", "", "B,2"}));
    // 0x1A ends the text: what stands before it in its line is kept, and the rest of the file is
    // not read.
    EXPECT_EQ(Lines(Write("ctrl_z.txt", "A,1\nB\x1A,2\nC,3\n")), (Texts{"A,1", "B"}));
    // A line longer than one read of the file comes whole.
    const std::string longLine(3 << 20, 'x');
    EXPECT_EQ(Lines(Write("long.txt", "A\n" + longLine + "\r\nB")), (Texts{"A", longLine, "B"}));
    // A missing file gives false, which tells it from an empty one.
    EXPECT_FALSE(tsimport::sys::ForEachLine(m_folder / "missing.txt", [](auto, auto) {}));
}

TEST(KeyOf, SplitsAsTheModule) {
    // No key means a blank line; no second means that the key stands alone. Spaces around a key go
    // but a tab stays, and a space inside "D 20" is kept where a comma ends the key. The NM lines
    // split at spaces instead: "  03NM  41111 x" gives "03NM" and "41111", while "01NM,1,2" has no
    // space and is a key as a whole.
    const struct {
        std::string line;
        std::optional<std::string> key, second;
    } cases[] = {
        {"", std::nullopt, std::nullopt},
        {" \t\xA0", std::nullopt, std::nullopt},  // 0xA0 is the code page's no-break space
        {"A,P1,1,2,3", "A", std::nullopt},
        {" d ,P1", "d", std::nullopt},
        {"D 20,P3,,1", "D 20", std::nullopt},
        {"X", "X", std::nullopt},
        {"  03NM  41111 x", "03NM", "41111"},
        {"\t03NM 41111", "\t03NM", "41111"},
        {"04NM\t20", "04NM\t20", std::nullopt},
        {"01NM,1,2", "01NM,1,2", std::nullopt},
        {std::string("A\0,junk", 7), "A", std::nullopt},  // the module reads no further than a NUL
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto key = KeyOf(c.line);
        // This must stop the case on a mismatch: past it, a key that was found means that c.key
        // holds a value to dereference.
        ASSERT_EQ(key.has_value(), c.key.has_value());
        if (!key) continue;
        EXPECT_EQ(std::string(key->first), *c.key);
        EXPECT_EQ(key->second ? std::optional<std::string>(*key->second) : std::nullopt, c.second);
    }
}

TEST(KeyOf, RecordKeysAreExact) {
    // The shown key decodes in the instrument's code page, as the import thread does.
    tsimport::sys::UseInstrumentCodePage();
    for (const char* key : {"A", "B", "C", "D", "E", "F", "01NM", "05NM"})
        EXPECT_TRUE(tsimport::IsRecordKey(key)) << key;
    // Nothing is trimmed or folded here: lower case, a trailing space or a further letter makes
    // another key.
    for (const char* key : {"a", "G", "06NM", "A ", "AB", ""})
        EXPECT_FALSE(tsimport::IsRecordKey(key)) << key;
    // Control characters and the quote come out as visible escapes, and the bytes 0xCF 0xED as the
    // UTF-8 letters of code page 1251.
    EXPECT_EQ(tsimport::ShownKey("\t03NM\x01\"\xCF\xED"), "\\t03NM\\x01\\\"Пн");
}

TEST(Utf8Detector, NamesTheFirstLineOfUtf8Text) {
    // The expected line counts from 1, though Line() takes an index from 0. Literals are split
    // after a hex escape where a digit follows, since "\xBD1" would be read as one escape.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"ASCII only", {"A,P1", "B,P2"}, std::nullopt},
        {"Cyrillic in UTF-8",
         {"A,P1",
          "B,\xD0\x9F\xD0\xBD"
          "1"},
         2},
        {"the same in code page 1251",
         {"A,P1",
          "B,\xCF\xED"
          "1"},
         std::nullopt},
        {"UTF-8, then a byte that is none", {"B,\xD0\x9F", "B,\xCF"}, std::nullopt},
        {"an overlong form is no UTF-8", {"B,\xC0\x80"}, std::nullopt},
        {"a surrogate is no UTF-8", {"B,\xED\xA0\x80"}, std::nullopt},
        {"a byte order mark before ASCII",
         {"\xEF\xBB\xBF"
          "01NM",
          "A,P1"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh detector for each case, as it carries what it saw from line to line. The answer
        // is asked after the last line because a later broken byte withdraws an earlier find.
        tsimport::CUtf8Detector detector;
        for (std::size_t i = 0; i < c.lines.size(); ++i) detector.Line(i, c.lines[i]);
        EXPECT_EQ(detector.Utf8Line(), c.expected);
    }
    // ASCII is passed over eight bytes at a time: a letter beyond it is seen at every place of a
    // line, and so is a broken one.
    for (std::size_t at = 0; at <= 20; ++at) {
        // Places 0 to 20 in 22 letters cover both sides of the word borders at 8 and 16, and pairs
        // split by them, as at 7. An 'x' always follows, so the lone 0xD0 never gets its second
        // byte.
        SCOPED_TRACE(at);
        const std::string ascii(22, 'x');
        tsimport::CUtf8Detector utf8, broken;
        for (tsimport::CUtf8Detector* detector : {&utf8, &broken}) detector->Line(0, ascii);
        utf8.Line(1, ascii.substr(0, at) + "\xD0\x9F" + ascii.substr(at));
        broken.Line(1, ascii.substr(0, at) + "\xD0" + ascii.substr(at));
        // Sound UTF-8 after a broken line must not bring the verdict back.
        broken.Line(2, "\xD0\x9F");
        EXPECT_EQ(utf8.Utf8Line(), 2u);
        EXPECT_EQ(broken.Utf8Line(), std::nullopt);
    }
}

TEST_F(LineScan, BlankedCopyKeepsLineNumbers) {
    const fs::path from = Write("from.txt", "A,1\r\nbad\nC,3\nbad\r\nE,5");
    auto to = tsimport::sys::CTemporary::File(m_folder / "to.txt");
    tsimport::WriteWithBlankLines(from, to, {1, 3});
    EXPECT_EQ(Read(to.Path()), "A,1\n\nC,3\n\nE,5\n");
}

TEST_F(LineScan, AnsiCopyOfUtf8) {
    tsimport::sys::UseInstrumentCodePage();
    const fs::path path = m_folder / "to.txt";
    // Gives nothing on success, else the place and the reason of the failure. The file object ends
    // with the lambda, before Read opens the same path; "w" empties what the previous copy left.
    const auto copy = [&](const fs::path& from) {
        const tsimport::sys::CFile to(tsimport::sys::OpenFile(path, "w"));
        return tsimport::sys::WriteAnsiCopy(from, to.get());
    };
    // A byte order mark is left out; Cyrillic letters take their code page bytes.
    EXPECT_FALSE(copy(Write("ru.txt",
                            "\xEF\xBB\xBF"
                            "B,\xD0\x9F\xD0\xBD"
                            "1,\xD0\x81\r\nC\n")));
    EXPECT_EQ(Read(path),
              "B,\xCF\xED"
              "1,\xA8\nC\n");

    const auto greek = copy(Write("el.txt", "A,P1\nA,P\xCE\xB1,1\n"));
    ASSERT_TRUE(greek);
    // Line and column count from 1: "A,P" fills columns 1 to 3, so the Greek letter, which code
    // page 1251 lacks, is at 4.
    EXPECT_EQ(greek->line, 2u);
    EXPECT_EQ(greek->column, 4u);
    EXPECT_NE(greek->message.find("\"\xCE\xB1\" (U+03B1)"), std::string::npos) << greek->message;
    // Past U+FFFF: its own code point, not the first of its UTF-16 surrogates.
    const auto emoji = copy(Write("emoji.txt", "A,P\xF0\x9F\x98\x80\n"));
    ASSERT_TRUE(emoji);
    EXPECT_NE(emoji->message.find("\"\xF0\x9F\x98\x80\" (U+1F600)"), std::string::npos) << emoji->message;

    // 0xCF opens a two-byte sequence, but 0xED cannot continue one, so the first of the two bytes
    // is reported.
    const auto notUtf8 = copy(Write("1251.txt",
                                    "B,\xCF\xED"
                                    "1\n"));
    ASSERT_TRUE(notUtf8);
    EXPECT_EQ(notUtf8->line, 1u);
    EXPECT_EQ(notUtf8->column, 3u);
    EXPECT_EQ(notUtf8->message, "byte 0xCF is no UTF-8");
}

TEST_F(LineScan, WhyAFileCannotBeRead) {
    EXPECT_EQ(tsimport::sys::WhyCannotRead(Write("here.txt", "A")), "");
    EXPECT_FALSE(tsimport::sys::WhyCannotRead(m_folder / "missing.txt").empty());
    // A folder exists but is no readable file, so a check for existence alone would not do.
    EXPECT_FALSE(tsimport::sys::WhyCannotRead(m_folder).empty());
}

}  // namespace

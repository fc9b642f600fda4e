#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "import/Tokenizer.h"
#include "platform/Utf8.h"

namespace {

std::vector<std::string> Split(const std::string& line) {
    CLineSplitter splitter;
    std::vector<std::string> fields;
    for (const CField& field : splitter.SplitLine(platform::FromUtf8(line))) {
        // Every field is null-terminated where it ends.
        EXPECT_EQ(field.CStr()[field.View().size()], 0);
        fields.push_back(platform::ToUtf8(field.View()));
    }
    return fields;
}

TEST(Tokenizer, SplitsCommaAndBlankLines) {
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"plain", "A,P1,1.5,2,3", {"A", "P1", "1.5", "2", "3"}},
        {"trimmed, empty kept", " A , P1 ,, 3 ", {"A", "P1", "", "3"}},
        {"trailing comma", "A,P1,", {"A", "P1", ""}},
        {"leading comma", ",A", {"", "A"}},
        {"comma only", ",", {"", ""}},
        {"one field", "A", {"A"}},
        {"empty", "", {}},
        {"white space only", " \t ", {}},
        {"header, blank runs", "01NM  1  2 ", {"01NM", "1", "2"}},
        {"header, leading blanks", "  03NM 1 2", {"03NM", "1", "2"}},
        {"header, tab stays in key", "\t03NM 1 2", {"\t03NM", "1", "2"}},
        {"header, tab does not split", "04NM\t20", {"04NM\t20"}},
        {"zero forces blank splitting", "0,1,2", {"0,1,2"}},
        {"trailing tab trimmed", "A,P1,3\t", {"A", "P1", "3"}},
        {"CR trimmed from comma line", "A,P1\r", {"A", "P1"}},
        {"CR stays in blank line", "04NM 20\r", {"04NM", "20\r"}},
        {"no-break space trimmed", "A,\xC2\xA0P1\xC2\xA0", {"A", "P1"}},
        {"no-break space does not split header",
         "04NM\xC2\xA0"
         "20",
         {"04NM\xC2\xA0"
          "20"}},
        {"NEL is white space",
         "\xC2\x85"
         "A,P1",
         {"A", "P1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Split(c.line), c.fields);
    }
}

TEST(Tokenizer, ClassicWhiteSpace) {
    // Every white-space code unit of the classic locale, written out one by one.
    const std::set<char16_t> kSpaces = {
        0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
        0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
        0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
    };
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
        const auto unit = static_cast<char16_t>(c);
        ASSERT_EQ(IsClassicSpace(static_cast<platform::WChar>(unit)), kSpaces.contains(unit)) << c;
    }
}

TEST(Tokenizer, ReusedSplitterKeepsNoStateBetweenLines) {
    CLineSplitter splitter;
    splitter.SplitLine(platform::FromUtf8("A,a very long first field that fills the buffer,3"));
    const Fields fields = splitter.SplitLine(platform::FromUtf8("B,x"));
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(platform::ToUtf8(fields[1].View()), "x");
}

}  // namespace

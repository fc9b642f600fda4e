/*
 * Checks platform helpers against fixed expected values: length-prefixed strings, the mapping of
 * system errors to HRESULT codes, and the conversion between UTF-8 and UTF-16. Each test stands
 * alone and shares no state with the others. The UTF-8 tables work from two sides: one sends whole
 * byte strings to UTF-16 and back, the other decodes a single character and checks how many bytes
 * it took.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/BStr.h"
#include "platform/SystemError.h"
#include "platform/Utf8.h"

namespace {

TEST(OleString, LengthPrefixedAndTerminated) {
    platform::CBStr text(SysAllocString(TS_TEXT("Psi")));
    ASSERT_NE(text.Get(), nullptr);
    EXPECT_EQ(SysStringLen(text.Get()), 3u);
    // The terminating zero lies behind the three counted characters, so index 3 may be read
    // although the length is 3.
    EXPECT_EQ(text.Get()[3], 0);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
}

TEST(SystemError, ThreeForms) {
    try {
        platform::ThrowSystemError(platform::kFail);
    } catch (const platform::CSystemError& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.Code()), 0x80004005u);
    }
    try {
        platform::ThrowOutOfMemory();
    } catch (const platform::CSystemError& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.Code()), 0x8007000Eu);
    }
#ifdef _WIN32
    SetLastError(0x12345);
#else
    errno = 0x12345;
#endif
    try {
        platform::ThrowLastError();
    } catch (const platform::CSystemError& e) {
        // Only the low 16 bits of the system's error number survive: 0x12345 is cut to 0x2345 and
        // joined to 0x80070000, the failure bit with the Win32 facility.
        EXPECT_EQ(static_cast<std::uint32_t>(e.Code()), 0x80072345u);
    }
    // Zero must stay success instead of turning into 0x80070000, and a negative number counts as
    // an HRESULT already and passes through unchanged.
    EXPECT_EQ(platform::HResultFromOsError(0), 0);
    EXPECT_EQ(platform::HResultFromOsError(-7), -7);
}

TEST(Utf8, TextRoundTrips) {
    // Six letters, a space, the clef, a space and three letters make 12 characters; in UTF-16 the
    // clef takes a surrogate pair, so a count of units would give 13.
    const std::string text = "Ошибка 𝄞 NEН";
    EXPECT_EQ(platform::ToUtf8(platform::FromUtf8(text)), text);
    EXPECT_EQ(platform::ToUtf8(platform::WString{0xD800}), "\xEF\xBF\xBD");  // no byte stands behind it
    EXPECT_EQ(platform::ToUtf8(platform::WString{0xDC7F}), "\xEF\xBF\xBD");
    EXPECT_EQ(platform::Utf8Characters(text), 12u) << "one for each letter, whatever its bytes";
    EXPECT_EQ(platform::Utf8Characters(""), 0u);
}

// Any bytes, as a file name may hold on Linux, come back unchanged; each byte of a sequence that
// is no UTF-8 crosses as one surrogate U+DC80 to U+DCFF.
TEST(Utf8, BytesThatAreNoUtf8RoundTripAsSurrogates) {
    // A byte b that belongs to no valid sequence becomes 0xDC00 + b, so 0xFF crosses as 0xDCFF.
    // The encoded surrogate ED B2 80 has to be split the same way: decoded as U+DC80 it would come
    // back as the single byte 0x80.
    const struct {
        const char* name;
        std::string bytes;
        platform::WString wide;
    } cases[] = {
        {"lone bytes", "bad\xFF\xFEname", {u'b', u'a', u'd', 0xDCFF, 0xDCFE, u'n', u'a', u'm', u'e'}},
        {"cut sequence", "\xD0", {0xDCD0}},
        {"stray continuation after a letter", "\xD0\x96\x96", {0x0416, 0xDC96}},
        {"overlong slash", "\xC0\xAF", {0xDCC0, 0xDCAF}},
        {"encoded surrogate", "\xED\xB2\x80", {0xDCED, 0xDCB2, 0xDC80}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {0xDCF4, 0xDC90, 0xDC80, 0xDC80}},
        {"Latin-1 name",
         "s\xE9"
         "ance.txt",
         {u's', 0xDCE9, u'a', u'n', u'c', u'e', u'.', u't', u'x', u't'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::FromUtf8(c.bytes), c.wide);
        EXPECT_EQ(platform::ToUtf8(c.wide), c.bytes);
    }
}

// The one reading of UTF-8 that the import's checks, the terminal, the console and the GDAL writers
// share: each edge of what counts as a character.
TEST(Utf8, DecodesOneCharacterAtTheEdgesOfTheRules) {
    const struct {
        const char* name;
        std::string bytes;
        char32_t code;
        std::size_t length;
    } cases[] = {
        {"empty", "", 0, 0},
        {"ASCII, the rest left", "Ab", U'A', 1},
        {"least of two bytes", "\xC2\x80", 0x80, 2},
        {"Cyrillic, the rest left", "\xD0\x96x", 0x416, 2},
        {"euro sign", "\xE2\x82\xAC", 0x20AC, 3},
        {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"overlong in two bytes", "\xC1\xBF", 0, 0},
        {"overlong in three bytes", "\xE0\x9F\xBF", 0, 0},
        {"surrogate", "\xED\xA0\x80", 0, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"lead byte of nothing", "\xF5\x80\x80\x80", 0, 0},
        {"cut at the end", "\xE2\x82", 0, 0},
        {"no continuation", "\xC3(", 0, 0},
        {"continuation first", "\x80", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::Utf8Character decoded = platform::DecodeUtf8(c.bytes);
        EXPECT_EQ(decoded.length, c.length);
        // Length 0 is the sign that no character was decoded, so the code in those rows is only a
        // filler and is not compared.
        if (c.length != 0) {
            EXPECT_EQ(decoded.code, c.code);
        }
    }
}

}  // namespace

// Text for a console arrives in pieces cut wherever a buffer ended; no letter may be lost at a cut.
#include "tsimport/sys/Console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Utf8.h"
#include "tsimport/sys/SystemText.h"

namespace {

using tsimport::sys::CUtf16Feed;

// Three pieces let one letter be cut twice, as a four-byte emoji can be. The loops take every pair
// of cuts, equal ones and both ends included, so empty pieces are fed too.
TEST(Utf16Feed, EveryCutGivesTheTextWhole) {
    // Two-, three- and four-byte sequences: Cyrillic, the degree sign, a dash, an emoji.
    const std::string text = "Пункт К1: 45°30′ — ок 😀\n";
    const platform::WString whole = platform::FromUtf8(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        for (std::size_t second = cut; second <= text.size(); ++second) {
            CUtf16Feed feed;
            platform::WString shown = feed.Take(std::string_view(text).substr(0, cut));
            shown += feed.Take(std::string_view(text).substr(cut, second - cut));
            shown += feed.Take(std::string_view(text).substr(second));
            ASSERT_EQ(shown, whole) << "cut at " << cut << " and " << second;
            // The text ends with a whole character, so no bytes may be left waiting after the last
            // piece.
            ASSERT_TRUE(feed.Rest().empty());
        }
    }
}

TEST(Utf16Feed, BytesThatBeginNoLetterAreNotHeldBack) {
    const struct {
        const char* name;
        std::string first, second;
    } cases[] = {
        {"a lead byte followed by ASCII", "A\xD0", "B"},
        {"a stray continuation byte at the end", "A\x80", "B"},
        {"a byte that begins no sequence", "A\xFF", "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUtf16Feed feed;
        platform::WString shown = feed.Take(c.first);
        shown += feed.Take(c.second);
        // Both pieces decoded in one go are the measure, so the feed must treat bad bytes just as
        // FromUtf8 does, wherever the cut falls.
        EXPECT_EQ(shown, platform::FromUtf8(c.first + c.second));
    }
    // A cut sequence that nothing completes is still handed over at the end.
    CUtf16Feed feed;
    // E2 80 are the first two bytes of a three-byte sequence, so Take hands over only the "A" and
    // keeps them for the next piece.
    EXPECT_EQ(feed.Take("A\xE2\x80"), platform::FromUtf8("A"));
    EXPECT_EQ(feed.Rest(), platform::FromUtf8("\xE2\x80"));
}

TEST(ForSystemCalls, LeavesShortPathsAlone) {
    for (const char* path : {"survey.txt", "folder/survey.txt", "-"}) {
        EXPECT_EQ(tsimport::sys::ForSystemCalls(path), std::filesystem::path(path));
    }
}

#ifdef _WIN32
TEST(ForSystemCalls, PrefixesLongPathsForTheSystem) {
    // 300 characters in one folder name take the path past the classic Windows limit of 260.
    const std::wstring folder(300, L'a');
    const struct {
        std::wstring path, expected;
    } cases[] = {
        {L"C:/" + folder + L"/./x/../survey.txt", L"\\\\?\\C:\\" + folder + L"\\survey.txt"},
        {L"\\\\server\\share\\" + folder, L"\\\\?\\UNC\\server\\share\\" + folder},
        {L"\\\\?\\C:\\" + folder, L"\\\\?\\C:\\" + folder},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tsimport::sys::ForSystemCalls(c.path).native(), c.expected);
    }
}
#endif

}  // namespace

// Numbers in JSON are written without the library's serializer, in its layout.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tsimport/formats/JsonText.h"

namespace tsimport::json {
namespace {

std::string Put(double value) {
    std::ostringstream stream;
    {
        COut out(stream);
        PutNumber(out, value);
    }
    return stream.str();
}

TEST(JsonTextTest, NumbersAreLaidOutAsTheLibrarysDump) {
    // Each layout: whole numbers, both sides of the exponent thresholds, the extremes, signed zero.
    for (const double value :
         {0.0, -0.0, 1.0, -1.0, 0.1, 1234.5678, 5000.0, 1e15, 1e16, 1.5e16, 123456789012345.0,
          1234567890123456.0, 1e-4, 1e-5, 0.00012, 1.2e-5, 1e100, 1e-100, 5e-324,
          std::numeric_limits<double>::max(), 0.3, 123.456e7,
          // Fixed notation is the shortest here, with more than 15 digits before the point.
          1234567890123456.5, 999999999999999.9, 12345678901234567890.0, 50000.0, 500000.0,
          0.30000000000000004, 6003747.855, -434972.82, 0.00012345678901234}) {
        EXPECT_EQ(Put(value), nlohmann::json(value).dump()) << value;
    }
}

// The digits are the shortest that read back as the value; the library's own conversion is one
// digit longer for about one number in two thousand.
TEST(JsonTextTest, NumbersReadBackAsTheValueAndAreNoLongerThanTheLibrarys) {
    std::mt19937_64 random(20261230);
    for (int i = 0; i < 100000; ++i) {
        for (const double value :
             {std::bit_cast<double>(random()),
              std::round(std::uniform_real_distribution<double>(-1e7, 1e7)(random)) / 1000}) {
            if (!std::isfinite(value)) continue;
            const std::string text = Put(value);
            const std::string library = nlohmann::json(value).dump();
            ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
            ASSERT_LE(text.size(), library.size()) << text;
            // The same layout: an exponent or none, and as many digits before the point.
            ASSERT_EQ(text.find('e') == std::string::npos, library.find('e') == std::string::npos) << text;
            ASSERT_EQ(text.find('.'), library.find('.')) << text;
        }
    }
}

// Text held in the writer's own buffer reaches the stream whole and in order: pieces across the
// point where it is handed on, one larger than the buffer, and what is flushed before the stream
// is written to directly.
TEST(JsonTextTest, HeldTextReachesTheStreamWholeAndInOrder) {
    std::ostringstream stream;
    std::string expected;
    {
        COut out(stream);
        for (int i = 0; i < 40000; ++i) {
            const std::string piece = std::to_string(i) + (i % 7 == 0 ? "\n" : ",");
            out.Add(piece);
            expected += piece;
        }
        const std::string large(600 * 1024, 'x');
        out.Add(large);
        expected += large;
        char* at = out.Room(3);
        std::memcpy(at, "end", 3);
        out.Advance(at + 3);
        expected += "end";
        out.Flush();
        EXPECT_EQ(stream.str(), expected);
        stream << '|';
        expected += '|';
        out.Add(' ');
        expected += ' ';
    }
    EXPECT_EQ(stream.str(), expected);
}

// A stream that failed takes nothing more, and the writer goes on without failing itself.
TEST(JsonTextTest, NothingIsWrittenToAFailedStream) {
    std::ostringstream stream;
    COut out(stream);
    out.Add("before");
    out.Flush();
    stream.setstate(std::ios::badbit);
    for (int i = 0; i < 100000; ++i) PutNumber(out, i + 0.5);
    out.Flush();
    EXPECT_EQ(stream.str(), "before");
}

// Readings of few decimals, at every count of them and magnitude, both sides of 10^-4 and 10^9,
// and values a hair away from such: the shortest digits, as the standard library finds them.
TEST(JsonTextTest, NumbersOfFewDecimalsHaveTheShortestDigits) {
    std::mt19937_64 random(20261231);
    for (int i = 0; i < 200000; ++i) {
        const int decimals = static_cast<int>(random() % 8);
        const double magnitude = std::pow(10.0, static_cast<int>(random() % 15) - 5);
        double value = std::round(std::uniform_real_distribution<double>(-1, 1)(random) * magnitude *
                                  std::pow(10.0, decimals)) /
                       std::pow(10.0, decimals);
        if (i % 5 == 0) value = std::nextafter(value, 2 * value);
        if (!std::isfinite(value) || value == 0) continue;
        char shortest[64];
        const std::string expected(shortest, std::to_chars(shortest, shortest + sizeof shortest, value).ptr);
        const std::string text = Put(value);
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        // Where the library's layout is fixed notation, the text is the shortest form's.
        if (text.find('e') == std::string::npos && expected.find('e') == std::string::npos) {
            ASSERT_EQ(text, expected.find('.') == std::string::npos ? expected + ".0" : expected);
        }
    }
    for (const double value : {1e-4, 0.00012, 0.000999, 999999999.999999, 1e9, 1e9 + 0.5, 123456.1234567}) {
        EXPECT_EQ(Put(value), nlohmann::json(value).dump()) << value;
    }
}

// Blocks written piece by piece as the library dumps the same document: empty ones, keys and
// strings that need escapes, a value dumped inside, and depths past the prepared indentation.
TEST(JsonTextTest, BlocksAreLaidOutAsTheLibrarysDump) {
    Json expected = Json::object();
    std::ostringstream stream;
    {
        COut out(stream);
        CObject document(out, 0);
        document.Text("plain", "text");
        expected["plain"] = "text";
        document.Text("a \"quoted\" key\\", "tab\there, \x01 and \xD0\x96");
        expected["a \"quoted\" key\\"] = "tab\there, \x01 and \xD0\x96";
        // A field's name as a C string, as the tables of layers have it: escaped, and past 64 bytes.
        PutString(document.Key("\"quoted\" as a C string"), "x");
        expected["\"quoted\" as a C string"] = "x";
        const std::string longKey(100, 'k');
        PutNumber(document.Key(longKey.c_str()), 2.5);
        expected[longKey] = 2.5;
        CObject empty(document.Key("empty"), 2);
        empty.Close();
        expected["empty"] = Json::object();
        CArray none(document.Key("none"), 2);
        none.Close();
        expected["none"] = Json::array();
        document.Integer("integer", -1234567890123);
        expected["integer"] = -1234567890123;
        document.Flag("flag", false);
        expected["flag"] = false;
        PutIndented(document.Key("dumped"), Json{{"x", {1, 2}}, {"y", Json::object()}}, 2);
        expected["dumped"] = Json{{"x", {1, 2}}, {"y", Json::object()}};
        // Forty levels: eighty spaces at the deepest.
        CArray deep(document.Key("deep"), 2);
        Json* into = &expected["deep"];
        *into = Json::array();
        std::vector<CArray> levels;
        levels.emplace_back(deep.Next(), 4);
        into = &into->emplace_back(Json::array());
        for (int level = 1; level < 40; ++level) {
            PutNumber(levels.back().Next(), level + 0.5);
            into->push_back(level + 0.5);
            levels.emplace_back(levels.back().Next(), levels.back().Indent() + 2);
            into = &into->emplace_back(Json::array());
        }
        CObject innermost(levels.back().Next(), levels.back().Indent() + 2);
        innermost.Number("n", 1e-7);
        innermost.Close();
        into->push_back(Json{{"n", 1e-7}});
        while (!levels.empty()) {
            levels.back().Close();
            levels.pop_back();
        }
        deep.Close();
        document.Close();
    }
    EXPECT_EQ(stream.str(), expected.dump(2, ' ', false, Json::error_handler_t::replace));
}

// Strings and keys are checked eight or four bytes at a time: a byte that needs escaping, or that
// is no UTF-8, is caught at every length and in every place, first, last or between words.
TEST(JsonTextTest, StringsAndKeysAreEscapedAsTheLibraryEscapesThem) {
    const std::string specials[] = {std::string(1, '\0'), "\x01", "\x1f", "\"", "\\", "\x7f", "\x80", "\xff",
                                    "\xd0\x96",           " ",    "~"};
    std::vector<std::string> texts;
    for (std::size_t length = 0; length < 20; ++length) {
        texts.emplace_back(length, 'a');
        for (const std::string& special : specials) {
            for (std::size_t at = 0; at + special.size() <= length; ++at) {
                std::string text(length, 'a');
                text.replace(at, special.size(), special);
                texts.push_back(text);
            }
        }
    }
    Json expected = Json::object();
    std::ostringstream stream;
    {
        COut out(stream);
        CObject document(out, 0);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Each text as a key and as a value; a key only once, as the library keeps one.
            if (expected.contains(texts[i])) continue;
            document.Text(texts[i], texts[i]);
            expected[texts[i]] = texts[i];
        }
        document.Close();
    }
    EXPECT_EQ(stream.str(), expected.dump(2, ' ', false, Json::error_handler_t::replace));
}

TEST(JsonTextTest, NumbersThatAreNotFiniteAreNull) {
    EXPECT_EQ(Put(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(Put(-std::numeric_limits<double>::infinity()), "null");
}

}  // namespace
}  // namespace tsimport::json

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tsimport/support/Names.h"

namespace {

using tsimport::coordinates::CNames;
using tsimport::coordinates::CRuns;

// Enough names to grow the index many times and fill several blocks of text, with names that
// share long prefixes, names that are prefixes of others, an empty one and one longer than a block;
// names on either side of the seven bytes a handle holds itself, names that differ only by a zero
// byte at their end, and lengths on either side of one and two bytes of a long name's length.
std::vector<std::string> ManyNames() {
    using namespace std::string_literals;
    std::vector<std::string> names = {"",
                                      "P",
                                      "P1",
                                      "P10",
                                      "p1",
                                      "P1 ",
                                      "Пункт 1",
                                      "1234567",
                                      "12345678",
                                      "123456",
                                      "A\0"s,
                                      "A\0\0"s,
                                      "\0"s,
                                      "ABCDEFG\0"s,
                                      std::string(127, 'y'),
                                      std::string(128, 'y'),
                                      std::string(16383, 'y'),
                                      std::string(16384, 'y')};
    for (int i = 0; i < 100000; ++i) names.push_back("P" + std::to_string(i * 7 + 11));
    names.push_back(std::string(200000, 'x'));
    names.push_back(std::string(199999, 'x'));
    return names;
}

TEST(Names, NumbersEachDistinctNameOnceInTheOrderFirstSeen) {
    const std::vector<std::string> names = ManyNames();
    CNames table;
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(table.Find(names[i]), CNames::kNone) << names[i];
        ASSERT_EQ(table.Add(names[i]), i) << names[i];
    }
    ASSERT_EQ(table.Size(), names.size());
    // Added again, every name keeps its number and nothing is added.
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(table.Add(names[i]), i) << names[i];
        ASSERT_EQ(table.Find(names[i]), i) << names[i];
        ASSERT_EQ(table[static_cast<std::uint32_t>(i)], names[i]);
    }
    EXPECT_EQ(table.Size(), names.size());
    EXPECT_EQ(table.Find("P12"), CNames::kNone);
    EXPECT_EQ(table.Find(std::string(200001, 'x')), CNames::kNone);
}

TEST(Names, TextStaysWhereItIsAsTheTableGrows) {
    CNames table;
    table.Add("first");
    const std::string_view first = table[0];
    for (int i = 0; i < 50000; ++i) table.Add("N" + std::to_string(i));
    EXPECT_EQ(first.data(), table[0].data());
    EXPECT_EQ(first, "first");
}

TEST(Names, ClearForgetsEveryName) {
    CNames table;
    table.Add("A");
    table.Add("B");
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find("A"), CNames::kNone);
    EXPECT_EQ(table.Add("B"), 0u);
    EXPECT_EQ(table.Find("B"), 0u);
}

// Runs give back the very sequence added: breaks, repeats, a step back and a run across the
// blocks' sizes included.
TEST(Runs, GiveBackTheNumbersInTheOrderAdded) {
    std::vector<std::uint32_t> added = {5, 6, 7, 3, 3, 4, 9, 0, 1, UINT32_MAX - 1, UINT32_MAX, 0};
    for (std::uint32_t n = 100; n < 100 + 5000; ++n) added.push_back(n);
    for (std::uint32_t n = 0; n < 300; ++n) added.push_back(n * 2);  // each a run of its own
    CRuns runs;
    for (const std::uint32_t n : added) runs.Add(n);
    std::vector<std::uint32_t> seen;
    runs.ForEach([&](std::uint32_t n) { seen.push_back(n); });
    EXPECT_EQ(seen, added);
    runs.Clear();
    seen.clear();
    runs.ForEach([&](std::uint32_t n) { seen.push_back(n); });
    EXPECT_TRUE(seen.empty());
}

}  // namespace

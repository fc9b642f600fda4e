#include <gtest/gtest.h>

#include "platform/Utf8.h"
#include "resources/StringTable.h"

namespace {

using platform::WString;

TEST(StringTable, IdsWithTextReplaceTheContent) {
    struct Case {
        StringId id;
        const char* text;
        std::size_t units;
    };
    const Case cases[] = {
        {StringId::UnitsGroup, "Единицы измерения", 17},
        {StringId::FromFile, "Из файла", 8},
        {StringId::CannotOpenFile, "Не удается открыть файл", 23},
        {StringId::BadUnitsHeader, "Некорректная строка установки единиц измерения", 46},
        {StringId::LineMessage, "Cтрока %d: %s", 13},  // never formatted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(IdNumber(c.id));
        WString text = TS_TEXT("previous content");
        ASSERT_TRUE(LoadResourceString(text, IdNumber(c.id)));
        EXPECT_EQ(platform::ToUtf8(text), c.text);
        EXPECT_EQ(text.size(), c.units);
        EXPECT_EQ(LoadText(c.id), text);
    }
}

TEST(StringTable, LookalikeCodePointsAreKept) {
    WString text;
    ASSERT_TRUE(LoadResourceString(text, IdNumber(StringId::NorthEastHeight)));
    EXPECT_EQ(text, (WString{0x004E, 0x0045, 0x041D}));
    ASSERT_TRUE(LoadResourceString(text, IdNumber(StringId::LineMessage)));
    EXPECT_EQ(text[0], 0x0043);  // Latin C, then Cyrillic
    EXPECT_EQ(text[1], 0x0442);
    ASSERT_TRUE(LoadResourceString(text, IdNumber(StringId::Kilopascals)));
    EXPECT_EQ(text, (WString{0x041A, 0x041F, 0x0430}));
}

TEST(StringTable, EveryIdFrom101To149HasText) {
    for (std::uint32_t id = 101; id <= 149; ++id) {
        WString text;
        EXPECT_TRUE(LoadResourceString(text, id)) << id;
        EXPECT_FALSE(text.empty()) << id;
    }
}

TEST(StringTable, IdsWithoutTextLeaveTheContent) {
    // 96-100 and 150-159 lie in existing blocks but are empty; the others lie in missing blocks.
    for (std::uint32_t id : {96u, 100u, 150u, 159u, 0u, 1u, 95u, 160u, 65535u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        WString text = TS_TEXT("kept");
        EXPECT_FALSE(LoadResourceString(text, id));
        EXPECT_EQ(text, TS_TEXT("kept"));
    }
}

TEST(StringTable, BlockNumberIsTruncatedTo16Bits) {
    // 0x100000 + 101 falls into block 0x10007, which truncates to block 7: the lookup then finds
    // the entry of place 101 mod 16 there, exactly as the Windows loader would.
    WString text;
    EXPECT_TRUE(LoadResourceString(text, 0x100000u + IdNumber(StringId::UnitsGroup)));
    EXPECT_EQ(platform::ToUtf8(text), "Единицы измерения");
}

}  // namespace

/*
 * Plays the host's side of the settings page: a recording property list is attached, its contents
 * are compared with the expected choices, and Apply reads the chosen values back into the
 * settings. The controller belongs to the plug-in object and keeps a plain pointer to the list
 * attached last, so that list must still exist when Apply runs. Two further tests check the
 * building blocks by themselves, the reference-counted combo item and the enumerator over a
 * vector.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/BStr.h"
#include "platform/Utf8.h"
#include "plugin/FileImportPlugin.h"
#include "sdk/Enumerator.h"
#include "settings_page/ComboItem.h"
#include "tests/fakes/FakeHost.h"

namespace {

using Item = fakes::CRecordingPropertyList::Item;

class SettingsPageTest : public fakes::HostTest {
  protected:
    // The fixture owns one reference and this must be the last, so a test here must not release
    // the object itself.
    void TearDown() override {
        EXPECT_TRUE(plugin->Release());
        HostTest::TearDown();
    }
    CFileImportPluginImpl& Impl() { return *static_cast<CFileImportPluginImpl*>(plugin); }
    Plugin::IPropertyListViewController& Page() { return *plugin->GetPropertyListViewController(); }

    Plugin::IGroundBasedMIP* plugin = NewPluginObject();
};

TEST_F(SettingsPageTest, AttachOffersTheGroupAndFiveProperties) {
    fakes::CRecordingPropertyList list(transcript);
    Page().Attach(&list);

    // The group comes first, then one property for each setting with its id, title and current
    // value. The 4 is the default angle unit, which the last entry of the angle list stands for.
    EXPECT_EQ(transcript.lines, (std::vector<std::string>{
                                    "AddGroup Единицы измерения",
                                    "AddComboProperty 0 Углы 4",
                                    "AddComboProperty 1 Расстояния 0",
                                    "AddComboProperty 2 Давление 0",
                                    "AddComboProperty 3 Температура 0",
                                    "AddComboProperty 4 Порядок координат 0",
                                }));
    // An assertion that ends the test, because the loop below indexes five entries.
    ASSERT_EQ(list.properties.size(), 5u);
    const std::vector<std::vector<Item>> expected = {
        {{0, "Из файла"}, {1, "ГГ.ММ.СС"}, {2, "Гоны"}, {3, "Милы"}, {4, "ГГГ.ХХХ"}},
        {{0, "Из файла"}, {1, "Метры"}, {2, "US футы"}, {3, "Геодезические футы"}},
        {{0, "Из файла"},
         {1, "КПа"},
         {2, "мм ртутного столба"},
         {3, "дюймы столба"},
         {4, "мбары"},
         {5, "Psi"}},
        {{0, "Из файла"}, {1, "По Цельсию"}, {2, "По Фаренгейту"}},
        {{0, "Из файла"}, {1, "NEН"}, {2, "ENH"}},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(list.properties[i].flag);
        EXPECT_EQ(list.properties[i].items, expected[i]);
    }
    EXPECT_EQ(Impl().AttachedPropertyList(), &list);
}

TEST_F(SettingsPageTest, CurrentValueIsShownEvenOutsideTheList) {
    // The pressure choices end at 5. A stored 9 must reach the list as it is, not replaced by a
    // valid choice.
    settings.values["PressureUnit"] = 9;
    plugin->LoadSettings(&settings);
    fakes::CRecordingPropertyList list(transcript);
    Page().Attach(&list);
    ASSERT_EQ(list.properties.size(), 5u);
    EXPECT_EQ(list.properties[2].value, 9);
}

TEST_F(SettingsPageTest, KeptItemsOutliveAttach) {
    fakes::CRecordingPropertyList list(transcript);
    list.keepItems = true;
    Page().Attach(&list);
    // One item for each choice of the five lists: 5 + 4 + 6 + 3 + 3 = 21.
    ASSERT_EQ(list.keptItems.size(), 5u + 4 + 6 + 3 + 3);
    // Each kept item carries only the host's reference now.
    const auto found =
        std::find_if(list.keptItems.begin(), list.keptItems.end(), [](Plugin::IComboItem* item) {
            platform::CBStr text(item->GetText());
            return platform::ToUtf8(text.View()) == "Psi";
        });
    ASSERT_NE(found, list.keptItems.end());
    Plugin::IComboItem* psi = *found;
    // The value is read after Attach has returned, so the item must live on the reference that the
    // list took. The extra AddRef and Release below confirm that one is still held.
    EXPECT_EQ(psi->GetValue(), 5);
    psi->AddRef();
    EXPECT_FALSE(psi->Release());
}

TEST_F(SettingsPageTest, ApplyStoresTheChosenValuesAsReported) {
    fakes::CRecordingPropertyList list(transcript);
    // Pairs of property id and chosen value. The 7 for the coordinate order lies outside its
    // choices 0 to 2 and must be stored all the same.
    list.chosen = {{0, 3}, {1, 0}, {2, 0}, {3, 0}, {4, 7}};
    Page().Attach(&list);
    // Drops the lines that Attach wrote, so that only the calls made by Apply are compared.
    transcript.lines.clear();
    Page().Apply();
    EXPECT_EQ(transcript.lines,
              (std::vector<std::string>{"GetComboValue 0", "GetComboValue 1", "GetComboValue 2",
                                        "GetComboValue 3", "GetComboValue 4"}));
    const UnitSettings& s = Impl().Settings();
    EXPECT_EQ(s.AngleUnit, 3);
    EXPECT_EQ(s.DistUnit, 0);
    EXPECT_EQ(s.CoordOrder, 7);
}

TEST_F(SettingsPageTest, ApplyReadsTheLastAttachedList) {
    // Each list has its own transcript, so a call to the wrong one can be told apart.
    fakes::Transcript first, second;
    fakes::CRecordingPropertyList l1(first), l2(second);
    l1.chosen = {{0, 1}};
    l2.chosen = {{0, 2}};
    Page().Attach(&l1);
    Page().Attach(&l2);
    first.lines.clear();
    Page().Apply();
    EXPECT_TRUE(first.lines.empty());
    EXPECT_EQ(Impl().Settings().AngleUnit, 2);
    // An id the host leaves unwritten keeps its setting.
    EXPECT_EQ(Impl().Settings().DistUnit, 0);
}

TEST_F(SettingsPageTest, UnnamedPositionsAnswerTrueAndChangeNothing) {
    // No list is attached at this point, so these calls must manage without one.
    EXPECT_TRUE(Page().CanApply());
    EXPECT_TRUE(Page().Validate());
    Page().Cancel();
    EXPECT_EQ(Impl().Settings().AngleUnit, 4);
    EXPECT_EQ(Impl().AttachedPropertyList(), nullptr);
}

TEST(ComboItem, CountsAndAnswers) {
    // A new item has a count of zero and needs an AddRef before use. With the second AddRef below
    // the count is 2, so only the second Release destroys the item and returns true.
    auto* item = std::make_unique<Plugin::Detail::CComboItem>(7, TS_TEXT("Метры")).release();
    item->AddRef();
    EXPECT_EQ(item->GetValue(), 7);
    platform::CBStr a(item->GetText()), b(item->GetText());
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(platform::ToUtf8(a.View()), "Метры");
    item->AddRef();
    EXPECT_FALSE(item->Release());
    EXPECT_TRUE(item->Release());

    auto* empty = std::make_unique<Plugin::Detail::CComboItem>(0, TS_TEXT("")).release();
    empty->AddRef();
    platform::CBStr none(empty->GetText());
    // An empty text gives an allocated string of length 0, not a null pointer.
    ASSERT_NE(none.Get(), nullptr);
    EXPECT_EQ(SysStringLen(none.Get()), 0u);
    EXPECT_TRUE(empty->Release());
}

TEST(Enumerator, WalksResetsAndStaysAtTheEnd) {
    int a = 1, b = 2, c = 3;
    const std::vector<int*> items = {&a, &b, &c};
    Plugin::CEnumeratorImpl<std::vector<int*>> walk(items);
    ASSERT_TRUE(walk.IsValid());
    EXPECT_EQ(walk.GetCurrent(), &a);
    walk.MoveNext();
    EXPECT_EQ(walk.GetCurrent(), &b);
    walk.MoveNext();
    // The walk stood at the second item, so two steps lead past the third to the end. One more
    // step there must change nothing, and the current item reads as null until Reset goes back to
    // the first.
    walk.MoveNext();
    EXPECT_FALSE(walk.IsValid());
    walk.MoveNext();
    EXPECT_FALSE(walk.IsValid());
    EXPECT_EQ(walk.GetCurrent(), nullptr);
    walk.Reset();
    EXPECT_EQ(walk.GetCurrent(), &a);

    const std::vector<int*> nothing;
    // With no items the start is also the end, so neither a step nor Reset may make the position
    // valid.
    Plugin::CEnumeratorImpl<std::vector<int*>> empty(nothing);
    EXPECT_FALSE(empty.IsValid());
    empty.MoveNext();
    empty.Reset();
    EXPECT_FALSE(empty.IsValid());
}

}  // namespace

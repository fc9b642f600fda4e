/*
 * Tests the list that stands in for a settings page: properties are offered to it, ChooseSetting
 * applies a KEY=VALUE text, and GetComboValue answers with the choice or, failing that, the value
 * first shown. CItem and CItems play the plug-in's side, and Offer hands them over and checks that
 * no item is kept. The fixture offers two of the five settings afresh for each test, so the others
 * can serve as settings without a property.
 */
#include "tsimport/host/PropertyList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Utf8.h"
#include "sdk/RefCounted.h"
#include "sdk/RefPtr.h"

namespace {

using tsimport::CError;
using tsimport::CPropertyList;

class CItem final : public Plugin::CRefCountedImpl<Plugin::IComboItem, 0> {
  public:
    CItem(std::int32_t value, std::string text) : m_value(value), m_text(platform::FromUtf8(text)) {}
    std::int32_t GetValue() override { return m_value; }
    BSTR GetText() override { return SysAllocString(m_text.c_str()); }

  private:
    std::int32_t m_value;
    platform::WString m_text;
};

// Borrows the item pointers, so the items must outlive it. GetCurrent does not check the position;
// callers ask IsValid first.
class CItems final : public Plugin::IEnumerator<Plugin::IComboItem*> {
  public:
    explicit CItems(std::vector<Plugin::IComboItem*> items) : m_items(std::move(items)) {}
    bool IsValid() override { return m_position < m_items.size(); }
    void MoveNext() override { ++m_position; }
    Plugin::IComboItem* GetCurrent() override { return m_items[m_position]; }
    void Reset() override { m_position = 0; }

  private:
    std::vector<Plugin::IComboItem*> m_items;
    std::size_t m_position = 0;
};

// Offers a property the way a settings page does: items that live only during the call.
void Offer(CPropertyList& list, std::int32_t id, const std::string& caption,
           const std::vector<std::pair<std::int32_t, std::string>>& choices, std::int32_t value) {
    // These hold the references while the raw pointers beside them feed the enumerator, so they
    // must stay alive until the call returns.
    std::vector<Plugin::CRefPtr<Plugin::IComboItem>> items;
    std::vector<Plugin::IComboItem*> pointers;
    for (const auto& [choice, text] : choices) {
        auto item = std::make_unique<CItem>(choice, text);
        item->AddRef();
        items.push_back(Plugin::CRefPtr<Plugin::IComboItem>::Adopt(item.release()));
        pointers.push_back(items.back().Get());
    }
    CItems enumerator(pointers);
    list.AddComboProperty(id, true, platform::FromUtf8(caption).c_str(), &enumerator, value);
    // Detach gives up the pointer without releasing it, so the result of the one explicit Release
    // can be checked.
    for (auto& item : items) EXPECT_TRUE(item.Detach()->Release());  // the list kept no item
}

class PropertyListTest : public ::testing::Test {
  protected:
    // Angles show 2, which is among the choices; pressure shows 9, which is not, so both kinds of
    // current value are covered.
    void SetUp() override {
        list.AddGroup(TS_TEXT("Единицы измерения"));
        Offer(list, 0, "Углы", {{0, "Из файла"}, {1, "ГГ.ММ.СС"}, {2, "Гоны"}}, 2);
        Offer(list, 2, "Давление", {{0, "Из файла"}, {5, "Psi"}}, 9);
    }

    // The -100 is no offered value, so getting it back shows that the list wrote nothing for this
    // id.
    std::int32_t Answer(std::int32_t id) {
        std::int32_t value = -100;
        list.GetComboValue(id, &value);
        return value;
    }

    CPropertyList list;
};

TEST_F(PropertyListTest, AnswersTheChoiceOrElseTheValueShown) {
    tsimport::ChooseSetting(list, "AngleUnit=1");
    EXPECT_EQ(Answer(0), 1);
    EXPECT_EQ(Answer(2), 9);     // shown although not offered: Apply must keep it
    EXPECT_EQ(Answer(3), -100);  // never offered: left unwritten
}

TEST_F(PropertyListTest, ChoiceByNumberOrByCaption) {
    tsimport::ChooseSetting(list, "PressureUnit=Psi");
    EXPECT_EQ(Answer(2), 5);
    // A later choice for the same setting replaces the earlier one.
    tsimport::ChooseSetting(list, "PressureUnit=0");
    EXPECT_EQ(Answer(2), 0);
    tsimport::ChooseSetting(list, "AngleUnit=Гоны");
    EXPECT_EQ(Answer(0), 2);
}

// A caption is typed as it looks: any case, and Latin and Cyrillic letters of one shape alike.
TEST_F(PropertyListTest, CaptionsMatchWithoutCaseAndAcrossLookAlikeScripts) {
    Offer(list, 4, "Порядок координат", {{0, "Из файла"}, {1, "NEН"}, {2, "ENH"}}, 0);
    const struct {
        const char* assignment;
        std::int32_t id;
        std::int32_t value;
    } cases[] = {
        {"CoordOrder=NEH", 4, 1},       // all Latin; the caption ends in a Cyrillic Н
        {"CoordOrder=neh", 4, 1},       //
        {"CoordOrder=ЕNН", 4, 2},       // Cyrillic Е and Н around a Latin N
        {"CoordOrder=еnн", 4, 2},       // lower case, Cyrillic е and н
        {"CoordOrder=из ФАЙЛА", 4, 0},  // Cyrillic in another case
        {"PressureUnit=PSI", 2, 5},     //
        {"PressureUnit=Рsi", 2, 5},     // Cyrillic Р
        {"AngleUnit=гоны", 0, 2},       //
        {"AngleUnit=ГГ.MM.CC", 0, 1},   // Latin M and C
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignment);
        // Clears what the previous case chose. The first two cases both expect 1, so without this
        // the second would pass even if its text had no effect.
        list.Choose(c.id, -1);
        try {
            tsimport::ChooseSetting(list, c.assignment);
        } catch (const CError& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(Answer(c.id), c.value);
    }
    // Letters that only resemble each other in some fonts stay apart.
    for (const char* assignment : {"CoordOrder=NEN", "AngleUnit=Гонь", "PressureUnit=Psi "}) {
        // A Latin N does not stand for the Cyrillic Н, ь does not stand for ы, and a trailing
        // space is not trimmed.
        SCOPED_TRACE(assignment);
        EXPECT_THROW(tsimport::ChooseSetting(list, assignment), CError);
    }
}

TEST_F(PropertyListTest, ChoicesThatThePageDoesNotOfferAreRefused) {
    struct Case {
        const char* assignment;
        const char* message;
    };
    // The messages are compared whole, so their wording and the order of the listed choices are
    // fixed here. DistUnit is a known key that the fixture does not offer, and angleunit shows
    // that keys, unlike captions, must match in case.
    const Case cases[] = {
        {"AngleUnit", "--set AngleUnit: expected KEY=VALUE"},
        {"Angle=1",
         "--set: unknown setting 'Angle'; the settings are AngleUnit, DistUnit, PressureUnit, TempUnit, "
         "CoordOrder"},
        {"DistUnit=1", "--set: the plug-in offers no property for DistUnit"},
        {"AngleUnit=7",
         "--set: AngleUnit has no choice '7'; the choices are 0 (Из файла), 1 (ГГ.ММ.СС), 2 (Гоны)"},
        {"AngleUnit=",
         "--set: AngleUnit has no choice ''; the choices are 0 (Из файла), 1 (ГГ.ММ.СС), 2 (Гоны)"},
        {"PressureUnit=9", "--set: PressureUnit has no choice '9'; the choices are 0 (Из файла), 5 (Psi)"},
        {"angleunit=1",
         "--set: unknown setting 'angleunit'; the settings are AngleUnit, DistUnit, PressureUnit, "
         "TempUnit, CoordOrder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        try {
            tsimport::ChooseSetting(list, c.assignment);
            ADD_FAILURE() << "accepted";
        } catch (const CError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // After all the refusals the angle still answers the 2 it was offered with.
    EXPECT_EQ(Answer(0), 2);  // nothing was chosen
}

TEST_F(PropertyListTest, DescribesThePageWithTheCurrentValueMarked) {
    // Captions are padded by characters, not UTF-8 bytes: "Из файла" has 8, so the descriptions
    // start 10 after the caption does, and "Гоны" gets 6 spaces. A current value outside the
    // choices gets a line of its own, and settings without a property are left out.
    EXPECT_EQ(tsimport::DescribePage(list),
              "Единицы измерения\n"
              "  AngleUnit: Углы\n"
              "      0  Из файла  from the file's units header\n"
              "      1  ГГ.ММ.СС  degrees-minutes-seconds (D.MMSS)\n"
              "    * 2  Гоны      gons\n"
              "  PressureUnit: Давление\n"
              "      0  Из файла  from the file's units header\n"
              "      5  Psi       pounds per square inch\n"
              "    * 9  (not offered)\n");
}

}  // namespace

// Record handlers: units header, meteo, points, stations, observations, and the dispatcher's keys.
#include <gtest/gtest.h>

#include "tests/import/ImportTestSupport.h"

namespace {

using import_test::FromFile;
using import_test::ImportTest;
using import_test::Lines;

// Every unit fixed by the settings.
constexpr UnitSettings kAllFixed{4, 1, 2, 1, 1};

// Builds the line that the transcript holds for a reported error, so the expected lists can be
// compared with it as plain strings.
std::string Error(const char* text) { return std::string("ReportError ") + text; }
const std::string kUnknownFormat = Error("Файл содержит данные в неизвестном формате");

// Import reads a file twice: unit headers, meteo records and points in the first pass, stations
// and observations in the second. An error ends its pass but not the other one. The "F" line is
// there to be recognised, which keeps the unknown-format error out of the expected lists. It
// stands after a record that fails in the first pass and before one that fails in the second, so
// that it is reached either way.
TEST_F(ImportTest, EachErrorInItsCheckOrder) {
    struct Case {
        const char* name;
        UnitSettings settings;
        std::string file;
        Lines errors;  // every ReportError of the file, in order
    };
    // The header field has exactly five characters, read left to right: angle, distance, pressure,
    // temperature, coordinate order. In "12345" the 4 is refused as a temperature, and the 5
    // behind it is not reported. In the last row "A" ends the first pass and "C" the second, so
    // "A," and "C," report nothing; no record succeeded, so the unknown-format error follows.
    const Case cases[] = {
        {"header without field",
         FromFile(),
         "03NM\nF",
         {Error("Некорректная строка установки единиц измерения")}},
        {"header of four",
         kAllFixed,
         "03NM 1111\nF",
         {Error("Некорректная строка установки единиц измерения")}},
        {"header of six",
         kAllFixed,
         "03NM 111111\nF",
         {Error("Некорректная строка установки единиц измерения")}},
        {"header with trailing tab",
         FromFile(),
         "03NM 11111\t\nF",
         {Error("Некорректная строка установки единиц измерения")}},
        {"angle digit", FromFile(), "03NM 51111\nF", {Error("Неизвестные единицы измерения углов")}},
        {"distance digit", FromFile(), "03NM 14111\nF", {Error("Неизвестные единицы измерения расстояний")}},
        {"pressure digit", FromFile(), "03NM 11611\nF", {Error("Неизвестные единицы измерения давления")}},
        {"temperature digit",
         FromFile(),
         "03NM 12345\nF",
         {Error("Неизвестные единицы измерения температуры")}},
        {"order digit", FromFile(), "03NM 11113\nF", {Error("Неизвестный порядок координат")}},
        {"temperature without field, before units",
         FromFile(),
         "04NM\nF",
         {Error("Некорректная строка описания температуры на станциях")}},
        {"temperature unit unset",
         FromFile(),
         "04NM 20\n03NM 11111\nF",
         {Error("Не заданы единицы измерения температуры")}},
        {"temperature rejected",
         kAllFixed,
         "04NM 2O\nF",
         {Error("Ошибка преобразования значения температуры")}},
        {"pressure without field",
         FromFile(),
         "05NM\nF",
         {Error("Некорректная строка описания давления на станциях")}},
        {"pressure unit unset", FromFile(), "05NM 1\nF", {Error("Не заданы единицы измерения давления")}},
        {"pressure rejected", kAllFixed, "05NM 1,5\nF", {Error("Ошибка преобразования значения давления")}},
        {"point without name field", kAllFixed, "B\nF", {Error("Некорректная строка описания точки")}},
        {"point with empty name", kAllFixed, "A,\nF", {Error("Не задано имя точки")}},
        {"point coordinates without distance unit",
         FromFile(),
         "A,P1,\nF",
         {Error("Не заданы единицы измерения расстояний")}},
        {"point coordinates without order",
         UnitSettings{.AngleUnit = 4, .DistUnit = 1, .PressureUnit = 0, .TempUnit = 0, .CoordOrder = 0},
         "B,P1,,\nF",
         {Error("Не задан порядок следования координат")}},
        {"point coordinate rejected",
         kAllFixed,
         "A,P1,1,x\nF",
         {Error("Ошибка преобразования значения расстояния")}},
        {"station without name field", kAllFixed, "F\nC", {Error("Некорректная строка описания станции")}},
        {"station with empty name", kAllFixed, "F\nC,", {Error("Не задано имя станции")}},
        {"station coordinates without distance unit",
         FromFile(),
         "F\nC,S1,,1",
         {Error("Не заданы единицы измерения расстояний")}},
        {"station height rejected",
         kAllFixed,
         "F\nC,S1,,1,2,3,h",
         {Error("Ошибка преобразования значения расстояния")}},
        {"observation without distance unit comes first",
         FromFile(),
         "F\nD,",
         {Error("Не заданы единицы измерения расстояний")}},
        {"observation without angle unit",
         UnitSettings{.AngleUnit = 0, .DistUnit = 1, .PressureUnit = 0, .TempUnit = 0, .CoordOrder = 0},
         "F\nE",
         {Error("Не заданы единицы измерения углов")}},
        {"observation without name field",
         kAllFixed,
         "F\nD",
         {Error("Некорректная строка описания измерения")}},
        {"observation with empty name", kAllFixed, "F\nD,", {Error("Не задано имя цели")}},
        {"observation angle rejected",
         kAllFixed,
         "F\nD,P1,,1,x",
         {Error("Ошибка преобразования значения угла")}},
        {"observation distance rejected",
         kAllFixed,
         "F\nD,P1,,1,2,3,x",
         {Error("Ошибка преобразования значения расстояния")}},
        {"one error per pass",
         kAllFixed,
         "A\nC\nA,\nC,\n",
         {Error("Некорректная строка описания точки"), Error("Некорректная строка описания станции"),
          kUnknownFormat}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only keeps the calls that start with one of the given words and leaves them in order, so
        // a surplus or misplaced error fails the row too.
        EXPECT_EQ(Only(Import(c.file, c.settings), {"ReportError"}), c.errors);
    }
}

TEST_F(ImportTest, DispatcherMatchesKeysExactlyAndPerPass) {
    struct Case {
        const char* name;
        std::string file;
        bool recognized;
    };
    // A line whose first visible character is 0 is split at blanks only. "01NM,1,2" is therefore
    // one long key that matches nothing, and a leading tab stays part of its key. Other lines are
    // split at commas and trimmed, which is why " F ,x" still gives the key F. The rows with 01NM
    // and 02NM show that these keys count as recognised whatever follows them.
    const Case cases[] = {
        {"F only", "F\n", true},
        {"01NM only", "01NM anything\n02NM\n", true},
        {"lower-case keys", "a,P1\nc,S1\n", false},
        {"key with extra characters", "AA,P1\nCC,S1\n", false},
        {"header key with a comma", "01NM,1,2\n", false},
        {"tab before a header key", "\t01NM 1\n", false},
        {"white space only", " \t\n\n", false},
        {"blanks around a comma key", " F ,x\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Lines errors = Only(Import(c.file), {"ReportError"});
        // No row holds a malformed record of a known key, so the one error possible here is the
        // unknown format, reported when neither pass recognised a line.
        EXPECT_EQ(errors.empty(), c.recognized);
    }
    // Records of the other pass are ignored: a station reaches the target once, in the second pass.
    const Lines calls = Import("C,S1\nA,P1\n", kAllFixed);
    EXPECT_EQ(Only(calls, {"AddPoint", "AddStation", "SetCurrentLine"}),
              (Lines{"SetCurrentLine 0", "SetCurrentLine 1", "AddPoint P1", "SetCurrentLine 0",
                     "AddStation S1", "SetCurrentLine 1"}));
}

TEST_F(ImportTest, HeaderFillsOnlyEmptySlots) {
    // Default settings fix the angle: its character is never looked at.
    EXPECT_EQ(Only(Import("03NM X1111\nF\n"), {"Create", "ReportError"}),
              (Lines{"CreateAngleConverter 3", "CreateDistanceConverter 0", "CreatePressureConverter 1",
                     "CreateTemperatureConverter 0"}));
    // Everything fixed: any five characters are accepted and change nothing.
    EXPECT_EQ(
        Only(Import("03NM abcde\nF\n", kAllFixed), {"Create", "GetUnitConverterFactory", "ReportError"}),
        (Lines{"GetUnitConverterFactory", "CreateAngleConverter 3", "GetUnitConverterFactory",
               "CreateDistanceConverter 0", "GetUnitConverterFactory", "CreatePressureConverter 0",
               "GetUnitConverterFactory", "CreateTemperatureConverter 0"}));
    // A header failing half way keeps what it installed; the factory of the failing position is released.
    const Lines failed = Import("03NM 12345\nD,P1\n", FromFile());
    // Digits 1, 2 and 3 install the angle, distance and pressure converters. For the 4 a factory
    // is fetched and released without a create call, hence four releases for three creations.
    // "D,P1" then succeeds in the second pass, as the angle and distance units were kept, so no
    // second error appears.
    EXPECT_EQ(Only(failed, {"Create", "Release factory", "ReportError"}),
              (Lines{"CreateAngleConverter 1", "Release factory", "CreateDistanceConverter 1",
                     "Release factory", "CreatePressureConverter 2", "Release factory", "Release factory",
                     Error("Неизвестные единицы измерения температуры")}));
    // A second header changes no unit.
    EXPECT_EQ(Only(Import("03NM 11111\n03NM 22222\nF\n", FromFile()), {"Create"}),
              (Lines{"CreateAngleConverter 1", "CreateDistanceConverter 0", "CreatePressureConverter 1",
                     "CreateTemperatureConverter 0"}));
}

// The code given to the host is neither the setting nor the header digit but comes from a table
// for each. Inches of mercury, for example, are header digit 3 and host code 2, while millimetres
// are setting 2 and host code 0. A change to one table must leave the other naming the same unit.
TEST_F(ImportTest, SettingsChooseConvertersAndHeaderDigitsMatchThem) {
    struct Case {
        const char* name;
        UnitSettings settings;
        std::string file;
        Lines creates;
    };
    const Case cases[] = {
        {"gons",
         FromFile(),
         "03NM 21111",
         {"CreateAngleConverter 4", "CreateDistanceConverter 0", "CreatePressureConverter 1",
          "CreateTemperatureConverter 0"}},
        {"mils",
         FromFile(),
         "03NM 31111",
         {"CreateAngleConverter 5", "CreateDistanceConverter 0", "CreatePressureConverter 1",
          "CreateTemperatureConverter 0"}},
        {"US feet and inches of mercury",
         FromFile(),
         "03NM 12321",
         {"CreateAngleConverter 1", "CreateDistanceConverter 1", "CreatePressureConverter 2",
          "CreateTemperatureConverter 1"}},
        {"geodetic feet and mm of mercury",
         UnitSettings{.AngleUnit = 1, .DistUnit = 3, .PressureUnit = 2, .TempUnit = 2, .CoordOrder = 2},
         "",
         {"CreateAngleConverter 1", "CreateDistanceConverter 2", "CreatePressureConverter 0",
          "CreateTemperatureConverter 1"}},
        {"psi makes no create call",
         UnitSettings{.AngleUnit = 0, .DistUnit = 0, .PressureUnit = 5, .TempUnit = 0, .CoordOrder = 0},
         "",
         {}},
        {"value outside the table asks for a factory only",
         UnitSettings{.AngleUnit = 9, .DistUnit = 0, .PressureUnit = 6, .TempUnit = 0, .CoordOrder = 0},
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The added "\nF\n" ends the header line and supplies a recognised record; for an empty
        // file it merely starts with a blank line.
        EXPECT_EQ(Only(Import(c.file + "\nF\n", c.settings), {"Create"}), c.creates);
    }
    // A setting outside its table lets the header decide, as with 0.
    EXPECT_EQ(
        Only(Import("03NM 21111\nF\n",
                    UnitSettings{
                        .AngleUnit = 9, .DistUnit = 0, .PressureUnit = 0, .TempUnit = 0, .CoordOrder = 0}),
             {"CreateAngleConverter"}),
        (Lines{"CreateAngleConverter 4"}));
    // A null converter leaves the slot for the header.
    target.factoryOptions.nullCodes = {{"CreateDistanceConverter", 1}};
    // Setting 2 asks for distance code 1 and gets null, so the slot still counts as empty. The
    // header's second digit, 1, then asks for code 0 and fills it.
    EXPECT_EQ(
        Only(Import("03NM 41111\nF\n",
                    UnitSettings{
                        .AngleUnit = 4, .DistUnit = 2, .PressureUnit = 0, .TempUnit = 0, .CoordOrder = 0}),
             {"CreateDistanceConverter"}),
        (Lines{"CreateDistanceConverter 1", "CreateDistanceConverter 0"}));
}

TEST_F(ImportTest, MillibarsAreScaledFromTheHostsKilopascals) {
    // Settings choice 4 and header digit '4' both ask the host for code 1 and read a tenth of it.
    for (const auto& [unitSettings, header] :
         {std::pair{
              UnitSettings{.AngleUnit = 4, .DistUnit = 1, .PressureUnit = 4, .TempUnit = 1, .CoordOrder = 1},
              std::string()},
          std::pair{FromFile(), std::string("03NM 11411\n")}}) {
        const Lines lines = Import(header + "05NM 1013.25\nC,S1\n", unitSettings);
        // The expected text comes from the same multiplication, not from the literal 101.325,
        // since the product may differ from it in the last bit.
        EXPECT_EQ(Only(lines, {"CreatePressureConverter", "SetPressure"}),
                  (Lines{"CreatePressureConverter 1", "SetPressure " + fakes::FormatDouble(1013.25 * 0.1)}));
    }
}

TEST_F(ImportTest, PsiPressureReachesEveryStation) {
    const Lines lines = Import(
        "05NM 14.7\nC,S1\n",
        UnitSettings{.AngleUnit = 4, .DistUnit = 1, .PressureUnit = 5, .TempUnit = 1, .CoordOrder = 1});
    // No header is needed, as the settings fix every unit. The pressure is stored in the first
    // pass and handed over when the station is added in the second.
    EXPECT_EQ(Only(lines, {"SetPressure"}), (Lines{"SetPressure " + fakes::FormatDouble(14.7 * 51.715)}));
}

TEST_F(ImportTest, LastMeteoRecordsApplyToEveryStation) {
    const Lines lines = Import("04NM 10\nC,S1\n05NM 900\n04NM 20\nC,S2\n05NM bad\n", kAllFixed);
    // All meteo records are read before the first station is added, so S1 gets 20 and 900 although
    // both stand below it in the file. The bad last record reports its error and leaves the
    // earlier 900 in force.
    EXPECT_EQ(Only(lines, {"AddStation", "SetPressure", "SetTemperature", "ReportError"}),
              (Lines{Error("Ошибка преобразования значения давления"), "AddStation S1", "SetPressure 900",
                     "SetTemperature 20", "AddStation S2", "SetPressure 900", "SetTemperature 20"}));
}

TEST_F(ImportTest, CoordinateOrdersAndTheInstrumentHeight) {
    struct Case {
        const char* name;
        std::int32_t order;
        std::string file;
        Lines calls;
    };
    // Setters are called in field order, and an empty field makes no call. After the name, "A"
    // goes straight to the coordinates, while "B" and "C" have a code field first. A station's
    // height is its seventh field, after three coordinates, so "C,S1,,,,,1.5" sets the height
    // alone. An observation has name, code, two angles and two distances; what follows is ignored.
    const Case cases[] = {
        {"B, north east height",
         1,
         "B,P1,K,1,2,3,9\n",
         {"AddPoint P1", "SetCode K", "SetN 1", "SetE 2", "SetZ 3"}},
        {"B, east north height",
         2,
         "B,P1,K,1,2,3\n",
         {"AddPoint P1", "SetCode K", "SetE 1", "SetN 2", "SetZ 3"}},
        {"empty coordinate skipped", 1, "A,P1,1,,3\n", {"AddPoint P1", "SetN 1", "SetZ 3"}},
        {"B with empty code and nothing else", 1, "B,P1,\n", {"AddPoint P1"}},
        {"station, two coordinates, no height",
         2,
         "C,S1,K,1,2\n",
         {"AddStation S1", "SetCode K", "SetE 1", "SetN 2"}},
        {"station, height after empty coordinates",
         1,
         "C,S1,,,,,1.5,ignored\n",
         {"AddStation S1", "SetInstrumentHeight 1.5"}},
        {"observation with gaps",
         1,
         "E,P1,,10,,25.5,,extra\n",
         {"AddObservation P1", "SetFirstAngle 10", "SetFirstDistance 25.5"}},
        {"observation before any station", 1, "D,P9\nC,S1\n", {"AddObservation P9", "AddStation S1"}},
        {"failing second angle keeps what came before",
         1,
         "D,P1,K,1,x,3\n",
         {"AddObservation P1", "SetCode K", "SetFirstAngle 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Lines lines = Import(
            c.file,
            UnitSettings{
                .AngleUnit = 4, .DistUnit = 1, .PressureUnit = 1, .TempUnit = 1, .CoordOrder = c.order});
        // Errors are filtered out here, so the row with the failing angle shows just what had
        // reached the target: the observation, its code and its first angle, but no distance.
        EXPECT_EQ(
            Only(lines, {"Add", "SetN", "SetE", "SetZ", "SetCode", "SetInstrument", "SetFirst", "SetSecond"}),
            c.calls);
    }
}

TEST_F(ImportTest, PointsSeeOnlyTheHeadersBeforeThem) {
    const Lines lines = Import("A,P1,1\n03NM 11111\nA,P2,2\n", FromFile());
    // P1 is added before its coordinate is looked at, so the target keeps the point although the
    // missing unit ends the pass. The header and P2 are never handled: the second pass skips both,
    // and with no record completed the unknown-format error follows.
    EXPECT_EQ(Only(lines, {"AddPoint", "ReportError"}),
              (Lines{"AddPoint P1", Error("Не заданы единицы измерения расстояний"), kUnknownFormat}));
    EXPECT_EQ(Only(Import("03NM 11111\nA,P1,1\n", FromFile()), {"AddPoint", "SetN"}),
              (Lines{"AddPoint P1", "SetN 1"}));
}

}  // namespace

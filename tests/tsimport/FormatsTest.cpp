#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tsimport/SurveyEvents.h"
#include "tsimport/formats/Formats.h"
#include "tsimport/plan/Plan.h"
#include "tsimport/survey/Layers.h"
#include "tsimport/survey/SafeText.h"

namespace {

using tests::Survey;
using tests::SurveyFile;

// The output of format `name` for `survey`, handed over as an import would.
std::string Write(std::string_view name, const Survey& survey, const tsimport::WriterOptions& options = {}) {
    const tsimport::FormatRow* format = tsimport::FindFormat(name);
    // Returned as text, so that a misspelt name shows up in the failed comparison and no null
    // pointer is used.
    if (format == nullptr) return "no format " + std::string(name);
    std::ostringstream out;
    const auto writer = format->create(tsimport::WriterSetup{{&out, {}}, options});
    tests::Replay(survey, *writer);
    // Read while the writer still exists, so a format must have written everything by the time the
    // replay ends; output left to a destructor would be missing here.
    return out.str();
}

// One file with a little of everything: a code that CSV must quote, a point without coordinates,
// an observation before the first station, and errors with and without a line.
Survey SmallSurvey() {
    Survey survey;
    SurveyFile& file = survey.files.emplace_back();
    file.name = "site.txt";
    file.points.push_back({"P1", "a,b\"c", 100, 200, 50});
    file.points.push_back({"P2", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    // Zero coordinates are values that were given, unlike the empty ones of P2, and must be
    // written. The long pressure shows which formats round: the table gives 759.8, while JSON and
    // CSV keep all digits.
    file.stations.push_back({"S1", std::nullopt, 0, 0, 0.25, 1.5, 759.8123763316498, 20});
    file.observations.push_back(
        {std::nullopt, "P1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    // The leading 0 is the index of the station in this file, so S1. The observation before it has
    // no index, as no station had been set up yet.
    file.observations.push_back({0, "P1", "K", 10.504166666666666, 90, 25.5, std::nullopt});
    file.observations.push_back(
        {0, "P2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    file.errors.push_back({5, "Не задано имя точки"});
    file.errors.push_back({std::nullopt, "Файл содержит данные в неизвестном формате"});
    return survey;
}

TEST(FormatsTest, Table) {
    // Names are aligned left and numbers right. Rows end after their last value, without trailing
    // blanks, as P2 shows. A column with no value at all, such as Dist. 2, keeps its heading, and
    // "-" stands for the station that an observation lacks.
    EXPECT_EQ(Write("table", SmallSurvey()),
              "site.txt\n"
              "  Points\n"
              "    Name  Code     N [m]    E [m]   H [m]  Source\n"
              "    P1    a,b\"c  100.000  200.000  50.000  file\n"
              "    P2\n"
              "  Stations\n"
              "    Name  Code  N [m]  E [m]  H [m]  Source  Instr. h [m]  Pressure [mmHg]  Temp. [°C]\n"
              "    S1          0.000  0.000  0.250  file           1.500            759.8        20.0\n"
              "  Observations\n"
              "    Station  Target  Code  Angle 1 [°]  Angle 2 [°]  Dist. 1 [m]  Dist. 2 [m]\n"
              "    -        P1\n"
              "    S1       P1      K       10.504167    90.000000       25.500\n"
              "    S1       P2\n"
              "  Errors\n"
              "    line 5: Не задано имя точки\n"
              "    Файл содержит данные в неизвестном формате\n");
}

// Widths are taken as the rows arrive, from each number's text without writing it: a value that
// rounds to nothing loses its sign there too, and a wide value arriving last widens its column.
TEST(FormatsTest, TableColumnsFitNumbersWithoutTheSignOfNothing) {
    Survey survey;
    SurveyFile& file = survey.files.emplace_back();
    file.name = "signs.txt";
    // With three decimals, -0.0004 and -0.0 would print as "-0.000"; both must show as "0.000". In
    // the next row -0.0006 rounds to -0.001 and keeps its sign.
    file.points.push_back({"A", std::nullopt, -0.0004, -0.0, 1e-9});
    file.points.push_back({"B", std::nullopt, -1.5, 2.25, -0.0006});
    // 12345678.900 takes twelve characters, more than any N before it, so the rows already handed
    // over must be padded to fit it.
    file.points.push_back({"C", std::nullopt, 12345678.9, -7, 0});
    EXPECT_EQ(Write("table", survey),
              "signs.txt\n"
              "  Points\n"
              "    Name  Code         N [m]   E [m]   H [m]  Source\n"
              "    A                  0.000   0.000   0.000  file\n"
              "    B                 -1.500   2.250  -0.001  file\n"
              "    C           12345678.900  -7.000   0.000  file\n");
}

// A column of numbers is as wide as the text of its widest value, whichever sign it has and
// wherever it comes: the widest may be a negative, one that rounds up to another digit, or no
// number at all; a negative that rounds to nothing shows no sign and does not widen.
TEST(FormatsTest, TableColumnsAreAsWideAsTheirWidestValue) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> columns = {
        {5, -123.4567, 1},        {9.9996, -1},        {-0.0004, 0.5},
        {-99999.9999, 99999.999}, {-inf, 123456.0},    {1e300, -2.5},
        {-7.25, -0.0005, 3},      {-1234567.8912, 12}, {0.0001},
    };
    for (const std::vector<double>& values : columns) {
        Survey survey;
        SurveyFile& file = survey.files.emplace_back();
        file.name = "n.txt";
        // The value's text as the library writes it, less the sign of a value that rounds to nothing.
        std::vector<std::string> texts;
        std::size_t width = std::string_view("N [m]").size();
        for (const double value : values) {
            file.points.push_back({"P", std::nullopt, value, std::nullopt, std::nullopt});
            char buffer[400];
            std::string text(
                buffer,
                std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3).ptr);
            if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') text.erase(0, 1);
            width = std::max(width, text.size());
            texts.push_back(text);
        }
        const std::string table = Write("table", survey);
        std::istringstream lines(table);
        std::string line;
        std::getline(lines, line);  // the file
        std::getline(lines, line);  // "  Points"
        std::getline(lines, line);
        // Name and Code are four wide: the column begins at 16 and ends at 16 + width.
        const std::string heading = "    Name  Code  " + std::string(width - 5, ' ') + "N [m]";
        EXPECT_EQ(line.substr(0, heading.size()), heading) << table;
        for (const std::string& text : texts) {
            std::getline(lines, line);
            EXPECT_EQ(line, "    P           " + std::string(width - text.size(), ' ') + text) << table;
        }
    }
}

// Names and codes are checked for control characters several bytes at a time: one is caught at
// every length and in every place, and shown escaped; a name without one is shown as it is.
TEST(FormatsTest, TableEscapesAControlCharacterAnywhereInAName) {
    const std::string specials[] = {"\x01", "\x1f", "\x7f", "\x9b", "\xc2\x9b"};
    Survey survey;
    SurveyFile& file = survey.files.emplace_back();
    file.name = "names.txt";
    std::vector<std::string> names;
    for (std::size_t length = 1; length < 20; ++length) {
        names.push_back(std::string(length - 1, 'x') + "~");  // the last printable byte
        for (const std::string& special : specials) {
            for (std::size_t at = 0; at + special.size() <= length; ++at) {
                std::string name(length, 'n');
                name.replace(at, special.size(), special);
                names.push_back(name);
            }
        }
    }
    for (const std::string& name : names) file.points.push_back({name, name, 1, 2, 3});
    const std::string table = Write("table", survey);
    const auto raw = std::count_if(table.begin(), table.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c != '\n' && (byte < 0x20 || byte == 0x7F || byte == 0x9B);
    });
    EXPECT_EQ(raw, 0) << "control characters left as they were";
    for (const std::string& name : names) {
        const std::string shown = tsimport::ForTerminal(name);
        EXPECT_NE(table.find("    " + shown + " "), std::string::npos) << shown;
    }
}

// The table holds a file's points packed until its end: long names, the sources, coordinates
// given in part and enough points to fill more than one block come back as they were given.
TEST(FormatsTest, TableGivesBackEveryPointItHeld) {
    constexpr int kCount = 12000;
    const tsimport::Source sources[] = {tsimport::Source::File, tsimport::Source::Computed,
                                        tsimport::Source::Adjusted, tsimport::Source::Resected,
                                        tsimport::Source::Intersected};
    const char* const sourceNames[] = {"file", "computed", "adjusted", "resected", "intersected"};
    Survey survey;
    SurveyFile& file = survey.files.emplace_back();
    file.name = "many.txt";
    for (int i = 0; i < kCount; ++i) {
        tsimport::SurveyPoint point;
        point.name = "P" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), 'x');
        if (i % 3 != 0) point.code = "C" + std::to_string(i % 11);
        point.n = 1000.25 + i;
        if (i % 4 != 1) point.e = 2.5 * i - 7000.125;
        if (i % 5 != 2) point.z = i / 1000.0;
        point.source = sources[i % 5];
        file.points.push_back(std::move(point));
    }
    std::istringstream table(Write("table", survey));
    std::string line;
    std::getline(table, line);  // the file's name
    std::getline(table, line);
    std::getline(table, line);  // the headings
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(std::getline(table, line)) << i;
        std::istringstream row(line);
        std::vector<std::string> cells;
        for (std::string cell; row >> cell;) cells.push_back(cell);
        const tsimport::SurveyPoint& point = file.points[static_cast<std::size_t>(i)];
        std::vector<std::string> expected{point.name};
        if (point.code) expected.push_back(*point.code);
        char number[32];
        for (const auto& value : {point.n, point.e, point.z}) {
            if (!value) continue;
            std::snprintf(number, sizeof number, "%.3f", *value);
            expected.push_back(number);
        }
        if (point.e) expected.push_back(sourceNames[i % 5]);
        ASSERT_EQ(cells, expected) << line;
    }
    EXPECT_FALSE(std::getline(table, line)) << line;
}

// A value that is not given leaves its member out altogether, with no null in its place. P2 has no
// coordinates and so no source either. Numbers keep all their digits, unlike in the table, and the
// file's own units appear as an empty object when none are known.
TEST(FormatsTest, JsonHoldsEverythingAndLeavesOutWhatTheFileDidNotGive) {
    EXPECT_EQ(Write("json", SmallSurvey()), R"({
  "units": {
    "angle": "degree",
    "distance": "metre",
    "pressure": "mmHg",
    "temperature": "degC"
  },
  "files": [
    {
      "name": "site.txt",
      "points": [
        {
          "name": "P1",
          "code": "a,b\"c",
          "n": 100.0,
          "e": 200.0,
          "z": 50.0,
          "source": "file"
        },
        {
          "name": "P2"
        }
      ],
      "stations": [
        {
          "name": "S1",
          "n": 0.0,
          "e": 0.0,
          "z": 0.25,
          "source": "file",
          "instrument_height": 1.5,
          "pressure": 759.8123763316498,
          "temperature": 20.0
        }
      ],
      "observations": [
        {
          "target": "P1"
        },
        {
          "station": "S1",
          "target": "P1",
          "code": "K",
          "first_angle": 10.504166666666666,
          "second_angle": 90.0,
          "first_distance": 25.5
        },
        {
          "station": "S1",
          "target": "P2"
        }
      ],
      "errors": [
        {
          "line": 5,
          "message": "Не задано имя точки"
        },
        {
          "message": "Файл содержит данные в неизвестном формате"
        }
      ],
      "units": {}
    }
  ]
}
)");
}

// Without a chosen layer, points and stations share one set of columns and "kind" tells them
// apart; observations and errors do not appear. The code a,b"c is put in quotes for its comma and
// has its own quote doubled. Values that are not given become empty fields, so each row has as
// many commas as the heading.
TEST(FormatsTest, CsvQuotesWhatNeedsQuoting) {
    EXPECT_EQ(Write("csv", SmallSurvey()),
              "file,kind,name,code,n,e,z,source,instrument_height,pressure,temperature\n"
              "site.txt,point,P1,\"a,b\"\"c\",100,200,50,file,,,\n"
              "site.txt,point,P2,,,,,,,,\n"
              "site.txt,station,S1,,0,0,0.25,file,1.5,759.8123763316498,20\n");
}

// One layer alone has its own columns only; an observation before any station has no station.
TEST(FormatsTest, CsvLayers) {
    using tsimport::Layer;
    // With one layer there is no "kind" column. The first observation leaves its station field
    // empty, where the table prints "-", and the second error does the same with its line.
    const std::pair<Layer, std::string> cases[] = {
        {Layer::Points,
         "file,name,code,n,e,z,source\n"
         "site.txt,P1,\"a,b\"\"c\",100,200,50,file\n"
         "site.txt,P2,,,,,\n"},
        {Layer::Stations,
         "file,name,code,n,e,z,source,instrument_height,pressure,temperature\n"
         "site.txt,S1,,0,0,0.25,file,1.5,759.8123763316498,20\n"},
        {Layer::Observations,
         "file,station,target,code,first_angle,second_angle,first_distance,second_distance\n"
         "site.txt,,P1,,,,,\n"
         "site.txt,S1,P1,K,10.504166666666666,90,25.5,\n"
         "site.txt,S1,P2,,,,,\n"},
        {Layer::Errors,
         "file,line,message\n"
         "site.txt,5,Не задано имя точки\n"
         "site.txt,,Файл содержит данные в неизвестном формате\n"},
    };
    for (const auto& [layer, expected] : cases) {
        tsimport::WriterOptions options;
        options.layer = layer;
        EXPECT_EQ(Write("csv", SmallSurvey(), options), expected);
    }
}

// --formulas escape: a text a spreadsheet would run (=, +, -, @, tab, CR first) gets a ' in front,
// also a file's name and inside quotes; numbers and other text are as they were. By default, as is.
TEST(FormatsTest, CsvEscapesFormulasWhenAsked) {
    Survey survey;
    SurveyFile& file = survey.files.emplace_back();
    file.name = "=site.txt";
    for (const char* name : {"=1+2", "+7", "-x", "@SUM(A1)", "\tT", "\rR", "a=b", "=a,b"})
        file.points.push_back({name, std::nullopt, -1.5, 2, std::nullopt});
    tsimport::WriterOptions options;
    options.layer = tsimport::Layer::Points;
    const std::string header = "file,name,code,n,e,z,source\n";
    EXPECT_EQ(Write("csv", survey, options).substr(header.size(), 30), "=site.txt,=1+2,,-1.5,2,,file\n=")
        << "kept by default";
    options.values.emplace("formulas", "escape");
    EXPECT_EQ(Write("csv", survey, options), header +
                                                 "'=site.txt,'=1+2,,-1.5,2,,file\n"
                                                 "'=site.txt,'+7,,-1.5,2,,file\n"
                                                 "'=site.txt,'-x,,-1.5,2,,file\n"
                                                 "'=site.txt,'@SUM(A1),,-1.5,2,,file\n"
                                                 "'=site.txt,'\tT,,-1.5,2,,file\n"
                                                 "'=site.txt,\"'\rR\",,-1.5,2,,file\n"
                                                 "'=site.txt,a=b,,-1.5,2,,file\n"
                                                 "'=site.txt,\"'=a,b\",,-1.5,2,,file\n");
}

// Every field of the table of layers, and no other, where a survey gives every value: as CSV's
// columns of the layer, and as the members of JSON's records of it (the file holds them there).
TEST(FormatsTest, LayersHaveTheTablesFieldsInCsvAndJson) {
    // Every optional value is filled in, because JSON leaves out what is empty and a gap would
    // look like a missing field.
    Survey survey;
    SurveyFile& file = survey.files.emplace_back();
    file.name = "site.txt";
    file.points.push_back({"P1", "C", 1, 2, 3});
    file.stations.push_back({"S1", "C", 0, 0, 0, 1.5, 760, 20});
    file.observations.push_back({0, "P1", "K", 10, 90, 25.5, 25});
    file.errors.push_back({5, "message"});
    // The ordered type keeps members as they were written. The plain json type sorts them by name,
    // and the comparison with the order of the table would fail.
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(Write("json", survey))["files"][0];
    const std::pair<tsimport::Layer, const char*> cases[] = {{tsimport::Layer::Points, "points"},
                                                             {tsimport::Layer::Stations, "stations"},
                                                             {tsimport::Layer::Observations, "observations"},
                                                             {tsimport::Layer::Errors, "errors"}};
    for (const auto& [layer, member] : cases) {
        std::string header, members;
        for (const tsimport::FieldRow& field : tsimport::LayerOf(layer).fields) {
            header += (header.empty() ? "" : ",") + std::string(field.name);
            // CSV repeats the file in each row, while in JSON the records lie inside the file's
            // object, so this field is expected only in the CSV heading.
            if (field.role != tsimport::FieldRole::File) members += std::string(field.name) + " ";
        }
        tsimport::WriterOptions options;
        options.layer = layer;
        const std::string csv = Write("csv", survey, options);
        EXPECT_EQ(csv.substr(0, csv.find('\n')), header) << member;
        std::string written;
        // One record for each layer is enough, as it has all the values.
        for (const auto& item : json[member][0].items()) written += item.key() + " ";
        EXPECT_EQ(written, members) << member;
    }
}

TEST(FormatsTest, GeoJsonHasOnlyWhatHasCoordinatesEastFirst) {
    Survey survey = SmallSurvey();
    // Without a height the position must have two numbers, not a zero or null as the third; P1
    // keeps its height and has three.
    survey.files[0].stations[0].z.reset();
    // GeoJSON puts east before north, so P1 with N 100 and E 200 starts with 200. P2 is left out
    // for want of coordinates, and observations and errors give no features.
    EXPECT_EQ(Write("geojson", survey), R"({
  "type": "FeatureCollection",
  "features": [
    {
      "type": "Feature",
      "geometry": {
        "type": "Point",
        "coordinates": [
          200.0,
          100.0,
          50.0
        ]
      },
      "properties": {
        "file": "site.txt",
        "kind": "point",
        "name": "P1",
        "code": "a,b\"c",
        "source": "file"
      }
    },
    {
      "type": "Feature",
      "geometry": {
        "type": "Point",
        "coordinates": [
          0.0,
          0.0
        ]
      },
      "properties": {
        "file": "site.txt",
        "kind": "station",
        "name": "S1",
        "source": "file",
        "instrument_height": 1.5,
        "pressure": 759.8123763316498,
        "temperature": 20.0
      }
    }
  ]
}
)");
}

// The SVG is the plan of each file as a whole, however its records were handed over: stations
// after the points, observations between the stations.
TEST(FormatsTest, SvgIsThePlanOfEachWholeFile) {
    Survey survey = SmallSurvey();
    SurveyFile& second = survey.files.emplace_back();
    second.name = "other.txt";
    second.points.push_back({"Q1", std::nullopt, 5, 5, std::nullopt});
    // The station has the name of the point Q1 and no coordinates of its own.
    second.stations.emplace_back().name = "Q1";
    // P1 is a point of the first file only; this file has none of that name, so records of the two
    // files must not be mixed.
    second.observations.push_back({0, "P1", std::nullopt, 0.0, 90.0, 10.0, std::nullopt});
    std::ostringstream expected;
    // The expected drawing is made from the finished survey in one go, whereas the writer gets it
    // record by record. The test therefore checks that nothing is lost or reordered on the way,
    // not what the drawing looks like.
    tsimport::plan::WriteSvg(tsimport::plan::LayOut(tsimport::plan::PlanOf(survey)), expected);
    EXPECT_EQ(Write("svg", survey), expected.str());
    // Makes sure that the second file is drawn at all, which two equal outputs alone would not
    // prove.
    EXPECT_NE(expected.str().find(">other.txt</text>"), std::string::npos);
}

// Regression: names went to the terminal raw, so a name holding escape sequences could retitle or
// recolour it; and they made the SVG no XML at all. The same survey in the table and the SVG.
TEST(FormatsTest, ControlCharactersAreShownEscapedInTheTableAndReplacedInSvg) {
    Survey survey;
    SurveyFile& file = survey.files.emplace_back();
    file.name = "a\x1b]0;title\x07.txt";
    // An escape character inside the name, and a code made of a control character and a byte that
    // is not valid UTF-8.
    file.points.push_back({"P\x1b[31m1", "\x01\xFF", 1, 1, std::nullopt});
    file.errors.push_back({std::nullopt, "bad\r\x9b"});
    const std::string table = Write("table", survey);
    EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
    EXPECT_NE(table.find("a\\x1b]0;title\\x07.txt\n"), std::string::npos) << table;
    // The width must come from the escaped text: "\x1b" is shown as four characters, and counting
    // it as one would shift the columns after it. The FF byte is no control character and stays as
    // it is.
    EXPECT_NE(table.find("    P\\x1b[31m1  \\x01\xFF "), std::string::npos) << "aligned as shown\n" << table;

    const std::string svg = Write("svg", survey);
    for (const char c : svg) {
        // Of the characters below 0x20, XML 1.0 allows just tab, line feed and carriage return,
        // and an escape such as &#27; is no way round this.
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r') << svg;
        // The byte FF occurs in no UTF-8 text, so one in the output means that a name was copied
        // without being checked.
        EXPECT_NE(static_cast<unsigned char>(c), 0xFF) << "no UTF-8";
    }
    // The escape character alone is replaced, by U+FFFD; the rest of the sequence stays as
    // readable text.
    EXPECT_NE(svg.find(">P\uFFFD[31m1</text>"), std::string::npos) << svg;
}

TEST(FormatsTest, NamesAreEscapedInSvg) {
    Survey survey;
    SurveyFile& file = survey.files.emplace_back();
    file.name = "a&b.txt";
    // A name that would open a tag if it were written as it is. The file name tests the ampersand,
    // which begins an entity in XML.
    file.points.push_back({"<P>", std::nullopt, 1, 1, std::nullopt});
    const std::string svg = Write("svg", survey);
    EXPECT_NE(svg.find(">a&amp;b.txt</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">&lt;P&gt;</text>"), std::string::npos) << svg;
}

}  // namespace

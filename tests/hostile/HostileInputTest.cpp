// Files that instruments, cables and people have damaged: each case is imported through the
// import itself with a host that checks every rule on every call, and end to end through the
// reference host tsimport, and gives exactly the messages it should, without a crash or a leak.
// The big inputs are made here, at test time.
#include <gtest/gtest.h>
#ifdef TS_TSIMPORT_PATH
#include <sys/wait.h>  // tsimport runs through a POSIX shell
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "import/ImportFile.h"
#include "platform/Utf8.h"
#include "resources/StringTable.h"
#include "tests/hostile/CheckingHost.h"

namespace {

namespace fs = std::filesystem;

// One message as the user sees it: the 1-based line it concerns (0 for the file as a whole) and
// the string-table id of its text.
struct Message {
    int line;
    StringId id;
    int pass = 0;  // the import pass that the error ended; 0 for messages about the whole file
};

struct Expected {
    std::uint64_t points = 0;
    std::uint64_t stations = 0;
    std::uint64_t observations = 0;
    std::size_t longestText = 0;  // longest name or code handed to the host; 0 to skip the check
};

// What the import is given: a file written from the case's bytes, or a path that is none.
enum class Source { WrittenFile, MissingPath, Directory };

struct Case {
    const char* name;
    std::function<std::string()> bytes;  // the file's content; null unless the input is a written file
    std::vector<Message> messages;
    Expected expected;
    Source source = Source::WrittenFile;
};

constexpr StringId kCannotOpen = StringId::CannotOpenFile;
constexpr StringId kUnknownFormat = StringId::UnknownFormat;

const std::string kHeader = "03NM 11111\n";  // metres, kPa, Celsius, north-east-height

// Bytes of every value but Ctrl-Z, which would end the text at once.
std::string RandomBytes(std::size_t size) {
    std::mt19937 engine(20240617);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        do {
            byte = static_cast<char>(engine() & 0xFF);
        } while (byte == '\x1A');
    }
    return bytes;
}

const std::vector<Case>& Cases() {
    using namespace std::string_literals;
    static const std::vector<Case> cases = {
        {"path that does not exist", nullptr, {{0, kCannotOpen}}, {}, Source::MissingPath},
        {"directory", nullptr, {{0, kCannotOpen}}, {}, Source::Directory},
        {"empty file", [] { return ""s; }, {{0, kUnknownFormat}}, {}},
        // Among its thousand lines one has the lone key "C".
        {"random binary bytes",
         [] { return RandomBytes(256 * 1024); },
         {{1056, StringId::BadStationRecord, 2}, {0, kUnknownFormat}},
         {}},
        {"10 MB single line holding a point name",
         [] { return "A," + std::string(10'000'000, 'x'); },
         {},
         {1, 0, 0, 10'000'000}},
        {"10 MB single line of no record",
         [] { return std::string(10'000'000, 'x'); },
         {{0, kUnknownFormat}},
         {}},
        {"a million empty lines", [] { return std::string(1'000'000, '\n'); }, {{0, kUnknownFormat}}, {}},
        {"NUL bytes in lines",
         [] { return kHeader + "A,P1\0,junk\nC,S1\0\0\nD,P1,,1,2,3,4\0,x\n\0A,P2\n"s; },
         {},
         {1, 1, 1, 0}},
        {"Ctrl-Z in the middle",
         [] {
             return kHeader +
                    "A,P1,1,2,3\nC,S1\x1A"
                    "A,P2\nnot read\n\x1A"s;
         },
         {},
         {1, 1, 0, 0}},
        {"CR-only line ends",
         [] { return "03NM 11111\rA,P1,1,2,3\rC,S1\rD,P1,,1,2,3,4\r"s; },
         {{1, StringId::BadUnitsHeader, 1}, {0, kUnknownFormat}},
         {}},
        {"lines of only commas",
         [] { return ",\n,,,,,,,,\n" + std::string(100'000, ',') + "\n"; },
         {{0, kUnknownFormat}},
         {}},
        {"very long names and codes",
         [] {
             const std::string longText(1'000'000, 'K');
             return kHeader + "B,P1," + longText + ",1,2,3\nC," + longText + "," + longText +
                    ",1,2,3,1.5\nD,P1," + longText + ",1,2,3,4\n";
         },
         {},
         {1, 1, 1, 1'000'000}},
        {"very long number",
         [] { return kHeader + "A,P1,1" + std::string(100'000, '0') + "\n"; },
         {{2, StringId::BadDistanceValue, 1}},
         {1, 0, 0, 0}},
        {"1e999 and nan as temperature, then as coordinates",
         [] { return kHeader + "04NM 1e999\nC,S1,,nan,1,2\n"; },
         {{2, StringId::BadTemperatureValue, 1}, {3, StringId::BadDistanceValue, 2}},
         {0, 1, 0, 0}},
        {"nan as pressure, inf as instrument height",
         [] { return kHeader + "05NM nan\nC,S1,,1,2,3,inf\n"; },
         {{2, StringId::BadPressureValue, 1}, {3, StringId::BadDistanceValue, 2}},
         {0, 1, 0, 0}},
        {"1e999 as a point coordinate",
         [] { return kHeader + "A,P1,1,2,1e999\n"; },
         {{2, StringId::BadDistanceValue, 1}},
         {1, 0, 0, 0}},
        {"nan and 1e999 as angles",
         [] { return kHeader + "D,P1,,nan,1\nE,P2,,1,1e999\n"; },
         {{2, StringId::BadAngleValue, 2}},
         {0, 0, 1, 0}},
        {"-inf as a distance",
         [] { return kHeader + "E,P2,,1,2,3,-inf\n"; },
         {{2, StringId::BadDistanceValue, 2}},
         {0, 0, 1, 0}},
        {"psi takes nan but not 1e999",
         [] { return "03NM 11511\n05NM nan\n05NM 1e999\n"s; },
         {{3, StringId::BadPressureValue, 1}},
         {}},
    };
    return cases;
}

// Tells apart the folders of test programs running at the same time.
std::string UniqueTag() {
    static const std::string tag = [] {
        std::ostringstream text;
        text << std::hex << std::random_device()();
        return text.str();
    }();
    return tag;
}

// A scratch folder per test, removed at the end.
class HostileInput : public ::testing::Test {
  protected:
    void SetUp() override {
        m_folder =
            fs::path(testing::TempDir()) / ("ts_hostile_" + UniqueTag() + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // The file of `c`: written from its bytes, or the path the case is about.
    fs::path Input(const Case& c, std::string* bytes) {
        switch (c.source) {
            case Source::MissingPath:
                return m_folder / "missing.txt";
            case Source::Directory:
                fs::create_directories(m_folder / "folder.txt");
                return m_folder / "folder.txt";
            case Source::WrittenFile:
                break;
        }
        *bytes = c.bytes();
        const fs::path path = m_folder / "survey.txt";
        std::ofstream(path, std::ios::binary)
            .write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        return path;
    }

    fs::path Folder() const { return m_folder; }

  private:
    fs::path m_folder;
};

TEST_F(HostileInput, ImportKeepsEveryRule) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        const fs::path path = Input(c, &bytes);
        checking::CCheckingHost host;
        if (c.bytes) host.ExpectLines(checking::CountTextLines(bytes));
        const platform::WString name = platform::FromUtf8(path.string());
        host.BeginFile(name.c_str());
        ImportFile(name.c_str(), &host, UnitSettings{});
        EXPECT_EQ(host.Finish(), std::vector<std::string>{});

        ASSERT_EQ(host.files.size(), 1u);
        const checking::FileSummary& file = host.files.front();
        std::vector<std::string> expectedErrors;
        for (const Message& m : c.messages) expectedErrors.push_back(platform::ToUtf8(LoadText(m.id)));
        EXPECT_EQ(file.errors, expectedErrors);
        EXPECT_EQ(file.points, c.expected.points);
        EXPECT_EQ(file.stations, c.expected.stations);
        EXPECT_EQ(file.observations, c.expected.observations);
        if (c.expected.longestText != 0) {
            EXPECT_EQ(file.longestText, c.expected.longestText);
        }
        if (c.bytes) {
            EXPECT_EQ(file.lastProgress, 100.0f);
        }
    }
}

// The checking host is only as good as the faults it sees: each of these call sequences breaks
// one rule.
TEST(CheckingHost, SeesEachBrokenRule) {
    struct Fault {
        const char* name;
        std::function<void(checking::CCheckingHost&)> calls;
        std::string violation;
    };
    const auto convert = [](Plugin::IUnitConverterFactory* factory) {
        return factory->CreateDistanceConverter(0);
    };
    const Fault faults[] = {
        {"converter never released",
         [&](auto& host) {
             Plugin::IUnitConverterFactory* factory = host.GetUnitConverterFactory();
             convert(factory);
             factory->Release();
         },
         "distance(0) still holds 1 reference(s)"},
        {"converter used after its last release",
         [&](auto& host) {
             Plugin::IUnitConverterFactory* factory = host.GetUnitConverterFactory();
             Plugin::IDistanceConverter* converter = convert(factory);
             factory->Release();
             converter->Release();
             double value = 0;
             converter->Convert(TS_TEXT("1"), &value);
         },
         "distance(0): Convert after its last Release"},
        {"a line skipped",
         [](auto& host) {
             host.SetCurrentLine(0);
             host.SetProgress(25.0f);
             host.SetCurrentLine(2);
         },
         "SetCurrentLine(2) after line 0"},
        {"a line past the end",
         [](auto& host) {
             for (std::int32_t i = 0; i < 3; ++i) {
                 host.SetCurrentLine(i);
                 host.SetProgress(static_cast<float>(i + 1) * 25.0f);
             }
         },
         "SetCurrentLine(2) in a file of 2 lines"},
        {"progress falling",
         [](auto& host) {
             host.SetCurrentLine(0);
             host.SetProgress(25.0f);
             host.SetCurrentLine(0);
             host.SetProgress(20.0f);
         },
         "SetProgress(20.000000) after 25.000000"},
        {"four errors",
         [](auto& host) {
             for (int i = 0; i < 4; ++i) host.ReportError(TS_TEXT("x"));
         },
         "more than three errors in one file"},
        {"a coordinate without a point", [](auto& host) { host.SetN(1.0); },
         "SetN without a point or station"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        checking::CCheckingHost host;
        host.ExpectLines(2);
        host.BeginFile(TS_TEXT("f"));
        fault.calls(host);
        const std::vector<std::string> violations = host.Finish();
        ASSERT_FALSE(violations.empty());
        EXPECT_EQ(violations.front(), fault.violation);
    }
}

#ifdef TS_TSIMPORT_PATH
// What a command prints on standard error and its exit status.
struct Outcome {
    std::string errors;
    int status = -1;
};

Outcome RunCommand(const std::string& command) {
    Outcome outcome;
    std::FILE* pipe = popen((command + " 2>&1 >/dev/null").c_str(), "r");
    if (pipe == nullptr) return outcome;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.errors.append(buffer, got);
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST_F(HostileInput, TsimportShowsTheMessages) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        const std::string path = Input(c, &bytes).string();
        // The plug-in's messages alone: no word about positions that could not be computed.
        const Outcome outcome =
            RunCommand(std::string("'") + TS_TSIMPORT_PATH + "' --no-compute --settings '" +
                       (Folder() / "settings.ini").string() + "' -o /dev/null '" + path + "'");
        // Each message in order, as its line begins; tsimport's own warnings, the system's reason
        // why a file cannot be opened and the files' summaries may stand beside them.
        std::size_t at = 0;
        for (const Message& m : c.messages) {
            std::string expected = path + ":" + (m.line != 0 ? std::to_string(m.line) + ":" : "") + " " +
                                   platform::ToUtf8(LoadText(m.id));
            if (m.pass == 1) expected += "; header, meteo and point records after this line were not read";
            if (m.pass == 2) expected += "; station and observation records after this line were not read";
            const std::size_t found = outcome.errors.find(expected, at);
            EXPECT_TRUE(found != std::string::npos && (found == 0 || outcome.errors[found - 1] == '\n'))
                << expected << "\nnot in\n"
                << outcome.errors;
            if (found != std::string::npos) at = found + expected.size();
        }
        EXPECT_EQ(outcome.status, c.messages.empty() ? 0 : 1);
    }
}
#endif

}  // namespace

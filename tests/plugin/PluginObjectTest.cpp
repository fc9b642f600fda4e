/*
 * Drives the plug-in object through its interfaces as a host would, with fakes that record each
 * call as a line of text. The fixture makes a new object for each test and gives back its one
 * reference at the end, so a reference leaked or released too often by a test shows up there.
 * Settings go through fake stores that note the order of the keys. The import tests compare the
 * transcript, or a filtered part of it, with the expected calls, and the last ones let host calls
 * throw to check that no exception crosses the interface.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/BStr.h"
#include "platform/Utf8.h"
#include "plugin/FileImportPlugin.h"
#include "sdk/RefPtr.h"
#include "tests/fakes/FakeHost.h"

namespace {

using platform::CBStr;
using platform::ToUtf8;
using Plugin::CRefPtr;

// Counts destructions so that tests can see exactly when the object dies.
struct CCountedProbe : Plugin::CRefCountedImpl<Plugin::IRefCounted, 0> {
    explicit CCountedProbe(int& destroyed) : m_destroyed(destroyed) {}
    ~CCountedProbe() override { ++m_destroyed; }
    // A reference to the test's own counter, because the object is already gone when the count is
    // read.
    int& m_destroyed;
};

TEST(RefCounting, ReleaseReportsTheDestroyingCall) {
    int destroyed = 0;
    // The count starts at zero, so the two AddRef calls make it 2; the first Release leaves 1 and
    // returns false, the second reaches 0, deletes the object and returns true.
    auto* probe = std::make_unique<CCountedProbe>(destroyed).release();  // deletes itself
    probe->AddRef();
    probe->AddRef();
    EXPECT_FALSE(probe->Release());
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(probe->Release());
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCounting, HandleReleasesExactlyOnce) {
    int destroyed = 0;
    auto* probe = std::make_unique<CCountedProbe>(destroyed).release();
    probe->AddRef();
    {
        // The count by hand: 1 from AddRef above, still 1 after Adopt, 2 with the copy, 2 after
        // the move. The assignment leaves it at 2, Reset takes it to 1, and the end of the block,
        // where copy goes, to 0.
        auto first = CRefPtr<Plugin::IRefCounted>::Adopt(probe);  // no AddRef
        CRefPtr<Plugin::IRefCounted> copy = first;                // AddRef
        CRefPtr<Plugin::IRefCounted> moved = std::move(first);    // untouched
        EXPECT_FALSE(first);
        copy = moved;  // self-assignment of the same object keeps it alive
        moved.Reset();
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

class PluginObjectTest : public fakes::HostTest {
  protected:
    // Release must return true here, which proves that the test left no reference behind. The
    // object goes before the base class tears down the host side. A test that has released the
    // object itself sets the pointer to null to skip this.
    void TearDown() override {
        if (plugin != nullptr) {
            EXPECT_TRUE(plugin->Release());
        }
        HostTest::TearDown();
    }
    // The static_cast is not checked at run time, so it holds only as long as NewPluginObject
    // makes a CFileImportPluginImpl.
    CFileImportPluginImpl& Impl() { return *static_cast<CFileImportPluginImpl*>(plugin); }

    // Runs for each test, since GoogleTest builds a new fixture object every time. The object
    // arrives with one reference, which the fixture owns.
    Plugin::IGroundBasedMIP* plugin = NewPluginObject();
};

TEST_F(PluginObjectTest, CreatePluginHandsOutOneReference) {
    plugin->AddRef();
    EXPECT_FALSE(plugin->Release());
    EXPECT_TRUE(plugin->Release());
    // The object is deleted by now; without the null, TearDown would call Release on freed memory.
    plugin = nullptr;
}

TEST_F(PluginObjectTest, GetInterfaceAnswersCodesZeroToTwo) {
    for (std::int32_t code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        // An answer carries a reference of its own, which the caller must give back. Release
        // returns false below because the fixture still holds the object.
        Plugin::IRefCounted* answer = plugin->GetInterface(code);
        EXPECT_EQ(answer, static_cast<Plugin::IRefCounted*>(plugin));
        ASSERT_NE(answer, nullptr);
        EXPECT_FALSE(answer->Release());
    }
    for (std::int32_t code : {3, -1, 1000}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(plugin->GetInterface(code), nullptr);
    }
    // Only the creator's reference is left.
    plugin->AddRef();
    // False means that exactly the fixture's reference remains or more; TearDown then shows that
    // it is the last one.
    EXPECT_FALSE(plugin->Release());
}

TEST_F(PluginObjectTest, IdentityAndFreshStrings) {
    // Each getter hands a new string to the caller, and CBStr frees it. Equal texts must therefore
    // still have different addresses, as the checks on name and format and on the two masks show.
    CBStr name(plugin->GetName());
    CBStr format(plugin->GetFormatName());
    CBStr mask(plugin->GetFileMask());
    CBStr mask2(plugin->GetFileMask());
    EXPECT_EQ(ToUtf8(name.View()), "TS 670/680");
    EXPECT_EQ(ToUtf8(format.View()), "TS 670/680");
    EXPECT_NE(name.Get(), format.Get());
    EXPECT_EQ(ToUtf8(mask.View()), "*.txt");
    EXPECT_NE(mask.Get(), mask2.Get());
    EXPECT_EQ(SysStringLen(name.Get()), 10u);
    EXPECT_EQ(plugin->GetKind(), 1);

    const GUID id = Plugin::PluginIdOf(*plugin);
    const unsigned char expected[16] = {0x04, 0x9E, 0x6C, 0xA1, 0x72, 0xE3, 0x38, 0x4B,
                                        0xAA, 0xFE, 0x77, 0x95, 0x9D, 0xCC, 0x08, 0xCD};
    // Compares the 16 bytes as they lie in memory, so the byte order of the GUID's fields matters
    // as well as their values.
    EXPECT_EQ(std::memcmp(&id, expected, sizeof expected), 0);
}

TEST_F(PluginObjectTest, ControllerIsTheSecondBaseWithNoListYet) {
    Plugin::IPropertyListViewController* controller = plugin->GetPropertyListViewController();
    // With several base classes the address of a base part can differ from that of the whole
    // object. Both sides are therefore pointers to the same interface before they are compared.
    EXPECT_EQ(controller, static_cast<Plugin::IPropertyListViewController*>(&Impl()));
    EXPECT_EQ(Impl().AttachedPropertyList(), nullptr);
    controller->Apply();  // nothing attached: nothing changes
    EXPECT_EQ(Impl().Settings().AngleUnit, 4);
}

TEST_F(PluginObjectTest, SettingsLoadAndSaveInKeyOrder) {
    const std::vector<std::string> keys = {"AngleUnit", "DistUnit", "PressureUnit", "TempUnit", "CoordOrder"};

    // Nothing has been loaded yet, so the defaults are written: 4 for the angle unit and 0 for the
    // other four.
    plugin->SaveSettings(&settings);
    EXPECT_EQ(settings.keysWritten, keys);
    EXPECT_EQ(
        settings.values,
        (std::map<std::string, std::int32_t>{
            {"AngleUnit", 4}, {"DistUnit", 0}, {"PressureUnit", 0}, {"TempUnit", 0}, {"CoordOrder", 0}}));

    fakes::CMapSettings empty;
    // A store without values is still asked for all five keys, in the order used for saving, and
    // the default angle unit survives.
    plugin->LoadSettings(&empty);
    EXPECT_EQ(empty.keysRead, keys);
    EXPECT_EQ(Impl().Settings().AngleUnit, 4);

    // Values outside their tables are kept and written back unchanged.
    fakes::CMapSettings stored;
    stored.values = {
        {"AngleUnit", 1}, {"DistUnit", 3}, {"PressureUnit", 9}, {"TempUnit", -5}, {"CoordOrder", 2}};
    const auto original = stored.values;
    plugin->LoadSettings(&stored);
    // Emptied so that the comparison sees only what SaveSettings writes; the copy above keeps the
    // values to compare with.
    stored.values.clear();
    plugin->SaveSettings(&stored);
    EXPECT_EQ(stored.values, original);
}

TEST_F(PluginObjectTest, ObjectsKeepTheirOwnSettings) {
    Plugin::IGroundBasedMIP* other = NewPluginObject();
    ASSERT_NE(other, nullptr);
    // Only the second object loads the 2. The first must still save its default 0, which would
    // fail if the settings were shared.
    settings.values["DistUnit"] = 2;
    other->LoadSettings(&settings);
    fakes::CMapSettings saved;
    plugin->SaveSettings(&saved);
    EXPECT_EQ(saved.values["DistUnit"], 0);
    // TearDown knows only the fixture's object, so this one is released by hand.
    EXPECT_TRUE(other->Release());
}

TEST_F(PluginObjectTest, ImportWalksTheEnumeratorAndAnnouncesEachFile) {
    fakes::CFileNames none(transcript, {});
    // An empty enumeration costs one Reset and one IsValid, and the target is never called.
    plugin->Import(&none, &target);
    EXPECT_EQ(transcript.lines, (std::vector<std::string>{"Reset", "IsValid"}));

    transcript.lines.clear();
    fakes::CFileNames two(transcript, {TS_TEXT("/nonexistent/a.txt"), TS_TEXT("/nonexistent/b.txt")});
    plugin->Import(&two, &target);
    // Each file: its name for BeginFile, then a copy, then the file's own import.
    const std::vector<std::string> expected = {"Reset",      "IsValid",
                                               "GetCurrent", "BeginFile /nonexistent/a.txt",
                                               "GetCurrent", "ReportError Не удается открыть файл",
                                               "MoveNext",   "IsValid",
                                               "GetCurrent", "BeginFile /nonexistent/b.txt",
                                               "GetCurrent", "ReportError Не удается открыть файл",
                                               "MoveNext",   "IsValid"};
    // The enumerator and the target write to the same transcript, so the order between their calls
    // is checked too. A file that cannot be opened is reported and does not stop the walk.
    EXPECT_EQ(transcript.lines, expected);
}

// Regression: a null name from the host's enumerator made a string from null, which threw out of
// Import and skipped every file after it. A null name is the empty one, which cannot be opened.
TEST_F(PluginObjectTest, NullFileNameIsTheEmptyNameAndTheNextFileStillImports) {
    // Gives null at position 0 and a real name at position 1. It records nothing, so the expected
    // lines hold the target's calls alone.
    struct CNullFirst final : Plugin::IEnumerator<const platform::WChar*> {
        bool IsValid() override { return position < 2; }
        void MoveNext() override { ++position; }
        const platform::WChar* GetCurrent() override {
            return position == 0 ? nullptr : TS_TEXT("/nonexistent/b.txt");
        }
        void Reset() override { position = 0; }
        int position = 0;
    } files;
    plugin->Import(&files, &target);
    const std::vector<std::string> expected = {"BeginFile ", "ReportError Не удается открыть файл",
                                               "BeginFile /nonexistent/b.txt",
                                               "ReportError Не удается открыть файл"};
    EXPECT_EQ(transcript.lines, expected);
}

// Regression: an exception inside Import (memory that ran out, a line that could not be decoded,
// a host call that failed) left Import, which a host written in C cannot catch, and the files after
// it were not imported. Now the file is reported as not imported, and the next one goes on.
TEST_F(PluginObjectTest, FailureInsideAFileReportsItNotImportedAndTheNextGoesOn) {
    const std::string first = testing::TempDir() + "/failing first.txt";
    const std::string second = testing::TempDir() + "/failing second.txt";
    std::ofstream(first, std::ios::binary) << "A,P1\nA,P2\nA,P3\n";
    std::ofstream(second, std::ios::binary) << "A,Q1\n";
    struct Case {
        const char* failing;
        std::function<void()> fail;
    };
    // Each case names the recorded call that fails and what it throws. The int is not derived from
    // std::exception, so it gets past a handler for that type and needs a catch-all.
    const Case cases[] = {{"AddPoint P2", [] { throw std::bad_alloc(); }},
                          {"SetCurrentLine 1", [] { throw std::runtime_error("host failure"); }},
                          {"SetProgress 100", [] { throw 42; }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        transcript.lines.clear();
        bool thrown = false;
        target.onCall = [&](const std::string& line) {
            // The flag limits the failure to the first match. Otherwise the second file could fail
            // too if it makes the same call, and the test could not show that the import goes on.
            if (line == c.failing && !thrown) {
                thrown = true;
                c.fail();
            }
        };
        fakes::CFileNames files(transcript, {platform::FromUtf8(first), platform::FromUtf8(second)});
        EXPECT_NO_THROW(plugin->Import(&files, &target));
        std::vector<std::string> seen;
        for (const std::string& line : transcript.lines) {
            // Keeps only the lines that tell how each file ended. The rest depend on how far the
            // first file got before the failure, which differs from case to case.
            if (line.starts_with("BeginFile") || line.starts_with("ReportError") ||
                line == "SetCurrentLine -1" || line.starts_with("AddPoint Q")) {
                seen.push_back(line);
            }
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"BeginFile " + first, "SetCurrentLine -1",
                                                  "ReportError Не удается открыть файл",
                                                  "BeginFile " + second, "AddPoint Q1"}));
    }
    // The last callback refers to variables of the loop that no longer exist, so it must not stay
    // in place.
    target.onCall = nullptr;
    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

// Nothing leaves the plug-in's methods, whatever the host's objects do.
TEST_F(PluginObjectTest, HostObjectsThatThrowEndTheCallQuietly) {
    target.onCall = [](const std::string& line) {
        if (line.starts_with("BeginFile")) throw std::runtime_error("host failure");
    };
    fakes::CFileNames files(transcript, {TS_TEXT("/nonexistent/a.txt"), TS_TEXT("/nonexistent/b.txt")});
    EXPECT_NO_THROW(plugin->Import(&files, &target));
    target.onCall = nullptr;

    struct CFailingSettings final : Plugin::ISettingsReader, Plugin::ISettingsWriter {
        std::int32_t ReadInt(const platform::WChar* key, std::int32_t value) override {
            if (platform::ToUtf8(key) == "TempUnit") throw std::bad_alloc();
            // Turns the angle unit's default 4 into 2. That key is read first and TempUnit fourth,
            // so a new angle has already been read when the exception comes. The 4 found
            // afterwards shows that values are taken over only once all have been read.
            return value == 4 ? 2 : value;
        }
        void WriteInt(const platform::WChar*, std::int32_t) override { throw std::bad_alloc(); }
    } failing;
    EXPECT_NO_THROW(plugin->LoadSettings(&failing));
    EXPECT_EQ(Impl().Settings().AngleUnit, 4) << "a load that failed changes nothing";
    // The very first write throws, and SaveSettings must keep that to itself as well.
    EXPECT_NO_THROW(plugin->SaveSettings(&failing));
}

}  // namespace

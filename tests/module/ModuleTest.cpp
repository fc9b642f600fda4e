// Loads the built module as a host does and calls it by vtable position, so that an export
// under the wrong name, a symbol leaking out, or a reordered operation fails here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/BStr.h"
#include "platform/Module.h"
#include "platform/Utf8.h"
#include "sdk/Interfaces.h"
#include "tests/fakes/FakeHost.h"

namespace {

using platform::WChar;

class ModuleTest : public fakes::HostTest {
  protected:
    void SetUp() override {
        std::string error;
        m_module = platform::CModule::Load(TS_MODULE_PATH, error);
        ASSERT_NE(m_module, nullptr) << error;
        create = m_module->FunctionAs<CreatePluginFunction>("CreatePlugin");
        ASSERT_NE(create, nullptr);
    }
    void TearDown() override {
        HostTest::TearDown();
        m_module.reset();
    }

    // Slot `index` of the object's first vtable, called with the object as `this`.
    template <class Result, class... Args>
    static Result CallSlot(void* object, std::size_t index, Args... args) {
        auto** vtable = *static_cast<void***>(object);
        auto function = reinterpret_cast<Result (*)(void*, Args...)>(vtable[index]);
        return function(object, args...);
    }

    CreatePluginFunction create = nullptr;

  private:
    std::unique_ptr<platform::CModule> m_module;
};

TEST_F(ModuleTest, PluginOperationsSitAtTheirPositions) {
    void* plugin = create();
    ASSERT_NE(plugin, nullptr);

    CallSlot<void>(plugin, 0);                                 // AddRef
    EXPECT_FALSE(CallSlot<bool>(plugin, 1));                   // Release, count back to 1
    void* same = CallSlot<void*>(plugin, 2, std::int32_t{1});  // GetInterface
    EXPECT_EQ(same, plugin);
    EXPECT_FALSE(CallSlot<bool>(plugin, 1));

    platform::CBStr name(CallSlot<BSTR>(plugin, 3));
    EXPECT_EQ(platform::ToUtf8(name.View()), "TS 670/680");

#ifdef _WIN32
    // As an MSVC-built host calls it: `this`, then the address that receives the result.
    GUID id{};
    EXPECT_EQ(CallSlot<GUID*>(plugin, 4, &id), &id);
#else
    const GUID id = CallSlot<GUID>(plugin, 4);
#endif
    const unsigned char expected[16] = {0x04, 0x9E, 0x6C, 0xA1, 0x72, 0xE3, 0x38, 0x4B,
                                        0xAA, 0xFE, 0x77, 0x95, 0x9D, 0xCC, 0x08, 0xCD};
    EXPECT_EQ(std::memcmp(&id, expected, 16), 0);

    EXPECT_EQ(CallSlot<std::int32_t>(plugin, 5), 1);  // GetKind

    settings.values["AngleUnit"] = 2;
    CallSlot<void>(plugin, 6, static_cast<Plugin::ISettingsReader*>(&settings));  // LoadSettings
    settings.values.clear();
    CallSlot<void>(plugin, 7, static_cast<Plugin::ISettingsWriter*>(&settings));  // SaveSettings
    EXPECT_EQ(settings.values["AngleUnit"], 2);
    EXPECT_EQ(settings.keysWritten.size(), 5u);

    void* controller = CallSlot<void*>(plugin, 8);  // GetPropertyListViewController
    ASSERT_NE(controller, nullptr);

    platform::CBStr mask(CallSlot<BSTR>(plugin, 9));
    EXPECT_EQ(platform::ToUtf8(mask.View()), "*.txt");
    platform::CBStr format(CallSlot<BSTR>(plugin, 10));
    EXPECT_EQ(platform::ToUtf8(format.View()), "TS 670/680");

    fakes::CFileNames files(transcript, {});
    CallSlot<void>(plugin, 11, static_cast<Plugin::IEnumerator<const WChar*>*>(&files),
                   static_cast<Plugin::IGroundBasedImportTarget*>(&target));  // Import
    EXPECT_EQ(transcript.lines, (std::vector<std::string>{"Reset", "IsValid"}));

    // The controller: Attach, two answers of true, Apply, a no-op.
    fakes::CRecordingPropertyList list(transcript);
    list.chosen = {{0, 3}, {1, 1}, {2, 2}, {3, 1}, {4, 2}};
    CallSlot<void>(controller, 0, static_cast<Plugin::IPropertyList*>(&list));
    EXPECT_EQ(list.properties.size(), 5u);
    EXPECT_TRUE(CallSlot<bool>(controller, 1));
    EXPECT_TRUE(CallSlot<bool>(controller, 2));
    CallSlot<void>(controller, 3);
    CallSlot<void>(controller, 4);
    CallSlot<void>(plugin, 7, static_cast<Plugin::ISettingsWriter*>(&settings));
    EXPECT_EQ(settings.values["AngleUnit"], 3);
    EXPECT_EQ(settings.values["CoordOrder"], 2);

    EXPECT_TRUE(CallSlot<bool>(plugin, 1));  // the last Release destroys the object
}

// The plug-in object's count is the one that any thread may change: threads that each hold one
// reference count up and down through the raw slots at once, and only the very last Release
// destroys the object.
TEST_F(ModuleTest, PluginObjectCountHoldsAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    void* plugin = create();
    ASSERT_NE(plugin, nullptr);
    for (int i = 1; i < kThreads; ++i) CallSlot<void>(plugin, 0);  // one reference per thread

    std::atomic<int> destroyed{0};
    std::atomic<int> releasesThatDestroyedEarly{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                CallSlot<void>(plugin, 0);
                if (CallSlot<bool>(plugin, 1)) ++releasesThatDestroyedEarly;
            }
            if (CallSlot<bool>(plugin, 1)) ++destroyed;
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(releasesThatDestroyedEarly.load(), 0);
    EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace

// Loads the built module as a host does and calls it by vtable position, so that an export
// under the wrong name, a symbol leaking out, or a reordered operation fails here.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <string>

#include "platform/BStr.h"
#include "platform/Utf8.h"
#include "sdk/Interfaces.h"
#include "tests/fakes/FakeHost.h"

namespace {

using platform::WChar;

#ifdef _WIN32
void* OpenModule(const char* path) { return LoadLibraryW(platform::FromUtf8(path).c_str()); }
void* FindExport(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void CloseModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
std::string LoadError() { return "system error " + std::to_string(GetLastError()); }
#else
void* OpenModule(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* FindExport(void* module, const char* name) { return dlsym(module, name); }
void CloseModule(void* module) { dlclose(module); }
std::string LoadError() { return dlerror(); }
#endif

class ModuleTest : public fakes::HostTest {
  protected:
    void SetUp() override {
        m_module = OpenModule(TS_MODULE_PATH);
        ASSERT_NE(m_module, nullptr) << LoadError();
        create = reinterpret_cast<CreatePluginFunction>(FindExport(m_module, "CreatePlugin"));
        ASSERT_NE(create, nullptr);
    }
    void TearDown() override {
        HostTest::TearDown();
        if (m_module != nullptr) CloseModule(m_module);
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
    void* m_module = nullptr;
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

}  // namespace

// The built DLL's resources as Windows itself reads them: the version block, and a string table
// that holds exactly the texts of StringTable.def, in Russian, in blocks 7 to 10.
#include <gtest/gtest.h>
#include <windows.h>
#include <winver.h>

#include <map>
#include <string>
#include <vector>

#include "platform/Utf8.h"

namespace {

const std::wstring kModulePath = platform::FromUtf8(TS_MODULE_PATH);

// Each entry of the included list becomes one map element. The empty wide literal in front joins
// with the text and makes the whole literal wide.
const std::map<UINT, std::wstring> kSourceTexts = {
#define STRING_ENTRY(id, name, text) {id, L"" text},
#include "resources/StringTable.def"
#undef STRING_ENTRY
};

// The module mapped as data only: no entry routine runs, as when a tool inspects the file.
class ModuleResources : public ::testing::Test {
  protected:
    void SetUp() override {
        m_module = LoadLibraryExW(kModulePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(m_module, nullptr) << "system error " << GetLastError();
    }
    void TearDown() override {
        // TearDown runs even after a fatal failure in SetUp, so the handle can still be null here.
        if (m_module != nullptr) FreeLibrary(m_module);
    }

    HMODULE m_module = nullptr;
};

TEST_F(ModuleResources, StringTableHoldsExactlyTheSourceTexts) {
    // A block holds 16 strings and id / 16 + 1 is its number, so ids 0 to 255 cover blocks 1 to
    // 16. Ids outside the source list are asked for as well, to catch surplus texts.
    for (UINT id = 0; id < 256; ++id) {
        SCOPED_TRACE(id);
        const wchar_t* text = nullptr;
        // With no room given, LoadStringW points into the resource and returns the length.
        const int length = LoadStringW(m_module, id, reinterpret_cast<LPWSTR>(&text), 0);
        const auto source = kSourceTexts.find(id);
        if (source == kSourceTexts.end()) {
            EXPECT_EQ(length, 0);
        } else {
            // Fatal on purpose: without a string the pointer may still be null, and the next line
            // would read through it.
            ASSERT_GT(length, 0);
            // Strings in the resource carry a length and need not end in a zero, so the length has
            // to be passed along.
            EXPECT_EQ(std::wstring(text, static_cast<std::size_t>(length)), source->second);
        }
    }
}

TEST_F(ModuleResources, StringBlocksAreRussianOnly) {
    for (WORD block = 1; block <= 16; ++block) {
        SCOPED_TRACE(block);
        // Block 7 starts at id 96, as 96 / 16 + 1 = 7, and block 10 ends at id 159.
        const bool expected = block >= 7 && block <= 10;
        const HRSRC russian = FindResourceExW(m_module, RT_STRING, MAKEINTRESOURCEW(block),
                                              MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
        EXPECT_EQ(russian != nullptr, expected);
        const HRSRC english = FindResourceExW(m_module, RT_STRING, MAKEINTRESOURCEW(block),
                                              MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        EXPECT_EQ(english, nullptr);
    }
}

TEST(ModuleVersion, FixedPartAndTexts) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(kModulePath.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "system error " << GetLastError();
    // VerQueryValueW returns pointers into this buffer, so it must stay alive and unchanged until
    // the last check.
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(kModulePath.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010001u);  // 1.1
    // The high word 0x0029 is 41, the same number that the text version below writes as 0041.
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00290000u);  // 41.0
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010001u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00290000u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // Two words are exactly one language and code page pair; a second translation would make the
    // block longer.
    ASSERT_EQ(length, 2 * sizeof(WORD));
    EXPECT_EQ(translation[0], 0x0419);  // Russian
    EXPECT_EQ(translation[1], 1200);    // UTF-16

    const struct {
        const wchar_t* name;
        const char* text;
    } texts[] = {
        {L"FileDescription", "Модуль импорта данных"},
        {L"FileVersion", "1.01.0041"},
        {L"ProductVersion", "1.01.0041"},
        {L"OriginalFilename", "TS_670_680.dll"},
    };
    for (const auto& expected : texts) {
        SCOPED_TRACE(platform::ToUtf8(expected.name));
        // The folder name is the pair checked above in hexadecimal: language 0419, then code page
        // 1200, which is 04B0. If the translation changes, this path has to change with it.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\041904B0\\") + expected.name;
        wchar_t* text = nullptr;
        ASSERT_TRUE(VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length));
        EXPECT_EQ(platform::ToUtf8(text), expected.text);
    }
}

}  // namespace

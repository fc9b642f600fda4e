// Reading and decoding import files below the import engine: lines that outgrow the decoder's
// fixed buffer, names outside ASCII, and on Windows the sharing that lets other programs keep the
// file open for writing.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/TextFile.h"
#include "platform/Utf8.h"

namespace {

using platform::CTextFile;
using platform::WString;

// Cyrillic А to я: the bytes 0xC0 to 0xFF in code page 1251, U+0410 to U+044F in UTF-16.
std::string CyrillicBytes(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(0xC0 + i % 64);
    return bytes;
}

WString CyrillicText(std::size_t count) {
    WString text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<platform::WChar>(0x0410 + i % 64);
    return text;
}

TEST(DecodeAnsiLine, AppendsLinesShorterAndLongerThanTheFixedBuffer) {
    for (std::size_t length : {0, 1, 126, 127, 128, 129, 1000, 70000}) {
        SCOPED_TRACE(length);
        WString out = TS_TEXT("before|");
        platform::DecodeAnsiLine(CyrillicBytes(length), out);
        EXPECT_EQ(out, TS_TEXT("before|") + CyrillicText(length));
    }
}

TEST(DecodeAnsiLine, LineEndsAtItsFirstNul) {
    for (std::size_t before : {0, 5, 127, 300}) {
        SCOPED_TRACE(before);
        WString out;
        platform::DecodeAnsiLine(CyrillicBytes(before) + '\0' + CyrillicBytes(200) + '\0', out);
        EXPECT_EQ(out, CyrillicText(before));
    }
}

class TextFileOnDisk : public ::testing::Test {
  protected:
    // Writes `bytes` to a file of the given UTF-8 name in the temporary folder.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        m_path = std::filesystem::path(testing::TempDir()) / std::u8string(name.begin(), name.end());
        std::ofstream(m_path, std::ios::binary) << bytes;
        return m_path;
    }
    static WString Name(const std::filesystem::path& path) { return platform::FromUtf8(Utf8(path)); }
    static std::string Utf8(const std::filesystem::path& path) {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }

  private:
    std::filesystem::path m_path;
};

TEST_F(TextFileOnDisk, NameOutsideAsciiOpens) {
    const auto path = Write("съёмка №1.txt", "A,P1\nA,P2");
    const auto file = CTextFile::Open(Name(path).c_str());
    ASSERT_NE(file, nullptr);
    platform::CFileText text;
    EXPECT_EQ(file->ReadText(text, 10), 2u);
    EXPECT_EQ(text.View(), "A,P1\nA,P2");
}

// The text-mode rules, also where a CR LF pair or a Ctrl-Z falls on the boundary of the chunks in
// which the file is read, and the line count that the reader keeps as it goes.
TEST_F(TextFileOnDisk, TextModeRulesAndLineCount) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        std::uint64_t lines;
    };
    const std::string big(256 * 1024 - 1, 'x');  // one short of a chunk
    const Case cases[] = {
        {"empty", "", "", 0},
        {"final LF makes no empty line", "a\nb\n", "a\nb\n", 2},
        {"last line without LF", "a\nb", "a\nb", 2},
        {"empty lines", "\n\n", "\n\n", 2},
        {"CR LF as LF", "a\r\nb\r\n", "a\nb\n", 2},
        {"lone CR stays", "a\rb\n\r", "a\rb\n\r", 2},
        {"CR CR LF keeps one CR", "a\r\r\nb", "a\r\nb", 2},
        {"Ctrl-Z ends the text", "a\nb\x1A\nc\n", "a\nb", 2},
        {"Ctrl-Z first",
         "\x1A"
         "a\n",
         "", 0},
        {"NUL is kept for the decoder", std::string("a\0b\n", 4), std::string("a\0b\n", 4), 1},
        {"CR LF across chunks", big + "\r\nb\r\n", big + "\nb\n", 2},
        {"CR at a chunk's end, no LF after", big + "\rb", big + "\rb", 1},
        {"LF CR LF across chunks", big.substr(1) + "\n\r\nb", big.substr(1) + "\n\nb", 3},
        {"Ctrl-Z in the second chunk",
         big + "a\n\x1A"
               "b\n",
         big + "a\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = CTextFile::Open(Name(Write("text mode.txt", c.bytes)).c_str());
        ASSERT_NE(file, nullptr);
        platform::CFileText text;
        EXPECT_EQ(file->ReadText(text, 10), c.lines);
        EXPECT_EQ(text.View(), c.text);
    }
}

TEST_F(TextFileOnDisk, FileOfMoreLinesThanAllowedIsRefused) {
    for (const std::string bytes : {"a\nb\nc\n", "a\nb\nc", "\n\n\n", "a\r\nb\r\nc\r\n"}) {
        SCOPED_TRACE(bytes);
        const auto path = Write("lines.txt", bytes);
        platform::CFileText text;
        EXPECT_EQ(CTextFile::Open(Name(path).c_str())->ReadText(text, 3), 3u);
        EXPECT_EQ(CTextFile::Open(Name(path).c_str())->ReadText(text, 2), std::nullopt);
        EXPECT_TRUE(text.View().empty());
    }
}

#ifdef __GLIBC__
// Regression: a read that failed was taken as the end of the file, so a file that could not be
// read to its end imported as a shorter one. The stream gives lines for 1 MiB, then an I/O error.
TEST(TextFile, ReadErrorIsNoEndOfFile) {
    struct Source {
        std::size_t left = 1024 * 1024;
    } source;
    cookie_io_functions_t functions{};
    functions.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto& from = *static_cast<Source*>(cookie);
        if (from.left == 0) {
            errno = EIO;
            return -1;
        }
        const std::size_t count = std::min(size, from.left);
        for (std::size_t i = 0; i < count; ++i) buffer[i] = (from.left - i) % 8 == 1 ? '\n' : 'A';
        from.left -= count;
        return static_cast<ssize_t>(count);
    };
    std::FILE* stream = fopencookie(&source, "rb", functions);
    ASSERT_NE(stream, nullptr);
    const auto file = CTextFile::Adopt(stream, 0);
    platform::CFileText text;
    EXPECT_EQ(file->ReadText(text, 1u << 20), std::nullopt);
    EXPECT_TRUE(text.View().empty());
}
#endif

#ifndef _WIN32
// Regression: a name whose bytes are no UTF-8 was re-encoded with replacement characters and so
// named another file.
TEST_F(TextFileOnDisk, NameThatIsNoUtf8Opens) {
    const auto path = Write("bad\xFF\xFEname.txt", "A,P1\n");
    ASSERT_TRUE(std::filesystem::exists(path));
    const auto file = CTextFile::Open(Name(path).c_str());
    ASSERT_NE(file, nullptr);
    platform::CFileText text;
    EXPECT_EQ(file->ReadText(text, 10), 1u);
    EXPECT_EQ(text.View(), "A,P1\n");
}
#endif

#ifdef _WIN32
HANDLE OpenForWriting(const std::filesystem::path& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(TextFileOnDisk, OtherProgramsMayWriteTheFileWhileItIsRead) {
    const auto path = Write("shared.txt", "A,P1\n");
    const HANDLE writer = OpenForWriting(path);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
    {
        const auto file = CTextFile::Open(Name(path).c_str());
        EXPECT_NE(file, nullptr) << "a file open for writing elsewhere must still open";
        const HANDLE second = OpenForWriting(path);
        EXPECT_NE(second, INVALID_HANDLE_VALUE) << "the open file must stay writable for others";
        if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    }
    CloseHandle(writer);
}
#endif

}  // namespace

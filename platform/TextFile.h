#pragma once
// Reading an import file as the C runtime's text mode does, and decoding its lines from the
// thread's ANSI code page.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/WideChar.h"

namespace platform {

// The text of a file, in bytes that are not cleared before the file is read into them.
class CFileText {
  public:
    std::string_view View() const noexcept { return {m_bytes.get(), m_size}; }

  private:
    friend class CTextFile;
    // Keeps the first `size` bytes and makes room for `capacity`.
    void Reserve(std::size_t size, std::size_t capacity);

    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// A file opened for reading in text mode, shared so that other processes may read and write it.
class CTextFile {
  public:
    // Null when the file cannot be opened.
    static std::unique_ptr<CTextFile> Open(const WChar* name);
    ~CTextFile();
    CTextFile(const CTextFile&) = delete;
    CTextFile& operator=(const CTextFile&) = delete;

    // Takes over a stream opened for reading in binary mode (text mode on Windows); `sizeHint` is
    // its size in bytes when known, else 0.
    static std::unique_ptr<CTextFile> Adopt(std::FILE* file, std::uint64_t sizeHint);

    // Reads the file's text into `text`, one byte per byte, as text mode gives it: a CR LF pair as
    // LF, nothing from a Ctrl-Z byte on. Returns the number of lines (a final LF makes no empty
    // last line), or nothing, with `text` emptied, once that number passes `maxLines` (lines are
    // counted as the bytes come in, so such a file is given up before the rest of it is read) or
    // when a read fails: a file that cannot be read to its end is never taken as a shorter one.
    // Throws CSystemError for a line that cannot be decoded, before any line is used.
    std::optional<std::uint64_t> ReadText(CFileText& text, std::uint64_t maxLines);

  private:
    struct Opened {
        explicit Opened() = default;
    };

  public:
    // Only Adopt makes these.
    CTextFile(Opened, std::FILE* file, std::uint64_t sizeHint) noexcept
        : m_file(file), m_sizeHint(sizeHint) {}

  private:
    // Takes in the `count` bytes just read to `data[held]` and returns the size of the text held
    // after them; counts the lines they complete.
    std::size_t TakeIn(char* data, std::size_t held, std::size_t count);
    // Throws CSystemError when `line` cannot be decoded from the ANSI code page.
    static void CheckDecodable(std::string_view line);

    std::FILE* m_file;
    std::uint64_t m_sizeHint;  // the file's size in bytes when known, else 0
    bool m_ended = false;      // a Ctrl-Z byte was read
    std::uint64_t m_lines = 0;
    std::size_t m_lineStart = 0;  // where the line being taken in starts in the text
};

// Appends one line, decoded from the thread's ANSI code page, to `out`; the line ends at its first
// NUL byte. Throws CSystemError when the bytes cannot be converted.
void DecodeAnsiLine(std::string_view bytes, WString& out);

}  // namespace platform

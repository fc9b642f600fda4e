#pragma once
// Reading an import file as the C runtime's text mode does, and decoding its lines from the
// thread's ANSI code page.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WideChar.h"

namespace platform {

// A file opened for reading in text mode, shared so that other processes may read and write it.
class CTextFile {
  public:
    // Null when the file cannot be opened.
    static std::unique_ptr<CTextFile> Open(const WChar* name);
    ~CTextFile();
    CTextFile(const CTextFile&) = delete;
    CTextFile& operator=(const CTextFile&) = delete;

    // Reads the bytes up to and including the next LF into `line`, dropping the LF; a CR right
    // before that LF is dropped too. False when nothing was extracted (end of text, a Ctrl-Z
    // byte, or a read error).
    bool ReadLine(std::string& line);

    // The file's size in bytes when known, else 0: lets callers size their buffers once.
    std::uint64_t SizeHint() const noexcept { return m_sizeHint; }

  private:
    struct Opened {
        explicit Opened() = default;
    };

  public:
    // Only Open makes these.
    CTextFile(Opened, std::FILE* file, std::uint64_t sizeHint) : m_file(file), m_sizeHint(sizeHint) {}

  private:
    bool Fill();

    std::FILE* m_file;
    std::uint64_t m_sizeHint;
    std::vector<char> m_buffer;  // our own buffering where the C runtime has no text mode
    std::size_t m_position = 0;
    std::size_t m_end = 0;
    bool m_ended = false;
};

// Appends one line, decoded from the thread's ANSI code page, to `out`; the line ends at its first
// NUL byte. Throws CSystemError when the bytes cannot be converted.
void DecodeAnsiLine(std::string_view bytes, WString& out);

}  // namespace platform

#pragma once
// Reading an import file as the C runtime's text mode does, and decoding its lines from the
// thread's ANSI code page.
#include <cstdio>
#include <memory>
#include <string>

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

    // Reads the bytes up to and including the next LF into `line`, dropping the LF. False when
    // nothing was extracted (end of text, a Ctrl-Z byte, or a read error).
    bool ReadLine(std::string& line);

private:
    explicit CTextFile(std::FILE* file) : m_file(file) {}
    std::FILE* m_file;
    bool m_ended = false;
};

// Decodes one line from the thread's ANSI code page into `out`, up to the line's first NUL.
// Throws CSystemError when the bytes cannot be converted.
void DecodeAnsiLine(const std::string& bytes, WString& out);

}  // namespace platform

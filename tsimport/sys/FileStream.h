#pragma once
// A std::ostream over a C FILE, with a buffer of its own: writers see a stream, and tsimport
// keeps the FILE, so it can check every write and close the file itself.
#include <array>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace tsimport {

class CFileStreamBuf final : public std::streambuf {
  public:
    explicit CFileStreamBuf(std::FILE* file) : m_file(file) {
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }
    CFileStreamBuf(const CFileStreamBuf&) = delete;
    CFileStreamBuf& operator=(const CFileStreamBuf&) = delete;

    // The errno of the first failed write; 0 while every write succeeded.
    int Error() const { return m_error; }

    // Rewrites the text on its way to the file (for a terminal: control characters shown as
    // escapes). It is given whole lines and whole UTF-8 characters, but for a line longer than
    // the buffer, which it gets in pieces that end after a whole character.
    using TextFilter = std::string (*)(std::string_view text);
    void Filter(TextFilter filter) { m_filter = filter; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

  private:
    // Writes what the buffer holds; through the filter, only up to the end of its last line unless
    // `all` or the buffer holds no line end.
    bool Drain(bool all);
    bool WriteOut(std::string_view text);

    std::FILE* m_file;
    TextFilter m_filter = nullptr;
    int m_error = 0;
    std::array<char, 64 * 1024> m_buffer;
};

class CFileStream final : public std::ostream {
  public:
    explicit CFileStream(std::FILE* file) : std::ostream(nullptr), m_buffer(file) { rdbuf(&m_buffer); }

    int Error() const { return m_buffer.Error(); }
    void Filter(CFileStreamBuf::TextFilter filter) { m_buffer.Filter(filter); }

  private:
    CFileStreamBuf m_buffer;
};

}  // namespace tsimport

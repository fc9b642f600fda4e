#pragma once
// A std::ostream over a C FILE, with a buffer of its own: writers see a stream, and tsimport
// keeps the FILE, so it can check every write and close the file itself.
#include <array>
#include <cstdio>
#include <ostream>
#include <streambuf>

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

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

  private:
    bool Drain();

    std::FILE* m_file;
    int m_error = 0;
    std::array<char, 64 * 1024> m_buffer;
};

class CFileStream final : public std::ostream {
  public:
    explicit CFileStream(std::FILE* file) : std::ostream(nullptr), m_buffer(file) { rdbuf(&m_buffer); }

    int Error() const { return m_buffer.Error(); }

  private:
    CFileStreamBuf m_buffer;
};

}  // namespace tsimport

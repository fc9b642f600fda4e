#include "tsimport/sys/FileStream.h"

#include <cerrno>
#include <cstring>

#include "tsimport/sys/Console.h"

namespace tsimport {

bool CFileStreamBuf::Drain() {
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    if (size > 0 && m_error == 0) {
        errno = 0;
        if (!sys::Write(m_file, std::string_view(pbase(), size))) m_error = errno != 0 ? errno : EIO;
    }
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    return m_error == 0;
}

CFileStreamBuf::int_type CFileStreamBuf::overflow(int_type c) {
    if (!Drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize CFileStreamBuf::xsputn(const char* data, std::streamsize size) {
    const std::streamsize room = epptr() - pptr();
    if (size <= room) {
        std::memcpy(pptr(), data, static_cast<std::size_t>(size));
        pbump(static_cast<int>(size));
        return size;
    }
    if (!Drain()) return 0;
    if (size < static_cast<std::streamsize>(m_buffer.size())) return xsputn(data, size);
    // Larger than the buffer: straight to the file.
    errno = 0;
    if (!sys::Write(m_file, std::string_view(data, static_cast<std::size_t>(size)))) {
        m_error = errno != 0 ? errno : EIO;
        return 0;
    }
    return size;
}

int CFileStreamBuf::sync() {
    if (!Drain()) return -1;
    errno = 0;
    if (std::fflush(m_file) != 0) {
        m_error = errno != 0 ? errno : EIO;
        return -1;
    }
    return 0;
}

}  // namespace tsimport

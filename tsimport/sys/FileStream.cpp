#include "tsimport/sys/FileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Utf8.h"
#include "tsimport/sys/Console.h"

namespace tsimport {

namespace {

// Where `text` may be cut so that no UTF-8 character is split: after its last line end, else
// before an unfinished character at its end.
std::size_t FilterCut(std::string_view text) {
    const std::size_t lineEnd = text.rfind('\n');
    if (lineEnd != std::string_view::npos) return lineEnd + 1;
    std::size_t lead = text.size();
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const char byte = text[text.size() - back];
        if (platform::IsUtf8Continuation(byte)) continue;  // look further back
        if (platform::Utf8SequenceLength(static_cast<unsigned char>(byte)) > back) lead = text.size() - back;
        break;
    }
    return lead == 0 ? text.size() : lead;
}

}  // namespace

bool CFileStreamBuf::WriteOut(std::string_view text) {
    if (text.empty() || m_error != 0) return m_error == 0;
    errno = 0;
    const bool written = m_filter == nullptr ? sys::Write(m_file, text) : sys::Write(m_file, m_filter(text));
    if (!written) m_error = errno != 0 ? errno : EIO;
    return written;
}

bool CFileStreamBuf::Drain(bool all) {
    const std::string_view held(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    const std::size_t cut = m_filter == nullptr || all ? held.size() : FilterCut(held);
    WriteOut(held.substr(0, cut));
    const std::size_t kept = held.size() - cut;
    std::memmove(m_buffer.data(), held.data() + cut, kept);
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    pbump(static_cast<int>(kept));
    return m_error == 0;
}

CFileStreamBuf::int_type CFileStreamBuf::overflow(int_type c) {
    if (!Drain(false)) return traits_type::eof();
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
    if (m_filter != nullptr) {
        // Through the buffer, so that the filter sees whole lines and characters.
        std::streamsize done = 0;
        while (done < size) {
            const std::streamsize part = std::min<std::streamsize>(size - done, epptr() - pptr());
            std::memcpy(pptr(), data + done, static_cast<std::size_t>(part));
            pbump(static_cast<int>(part));
            done += part;
            if (pptr() == epptr() && !Drain(false)) return 0;
        }
        return size;
    }
    if (!Drain(true)) return 0;
    if (size < static_cast<std::streamsize>(m_buffer.size())) return xsputn(data, size);
    // Larger than the buffer: straight to the file.
    return WriteOut(std::string_view(data, static_cast<std::size_t>(size))) ? size : 0;
}

int CFileStreamBuf::sync() {
    if (!Drain(true)) return -1;
    errno = 0;
    if (std::fflush(m_file) != 0) {
        m_error = errno != 0 ? errno : EIO;
        return -1;
    }
    return 0;
}

}  // namespace tsimport

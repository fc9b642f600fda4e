// The C runtime's text mode reads the file (CR LF as LF, Ctrl-Z ends the text) and the system
// decodes each line from the thread's ANSI code page.
#include "platform/TextFile.h"

#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/SystemError.h"

namespace platform {
namespace {

constexpr int kFrameUnits = 128;  // lines up to 127 bytes decode without a heap buffer

}  // namespace

std::unique_ptr<CTextFile> CTextFile::Open(const WChar* name) {
    // Shared for reading and writing, so that the file may stay open in another program.
    std::FILE* file = _wfsopen(name, L"rt", _SH_DENYNO);
    if (file == nullptr) return nullptr;
    struct _stat64 info {};
    const bool regular = _fstat64(_fileno(file), &info) == 0 && (info.st_mode & _S_IFREG) != 0;
    const auto size = regular ? static_cast<std::uint64_t>(info.st_size) : 0;
    return std::make_unique<CTextFile>(Opened{}, file, size);
}

bool CTextFile::ReadLine(std::string& line) {
    line.clear();
    bool extracted = false;
    while (m_position < m_end || Fill()) {
        const char* start = m_buffer.data() + m_position;
        const char* stop = m_buffer.data() + m_end;
        const auto* lineFeed = static_cast<const char*>(std::memchr(start, '\n', stop - start));
        line.append(start, lineFeed != nullptr ? lineFeed : stop);
        extracted = true;
        if (lineFeed != nullptr) {
            m_position = static_cast<std::size_t>(lineFeed + 1 - m_buffer.data());
            return true;
        }
        m_position = m_end;
    }
    return extracted;
}

void DecodeAnsiLine(std::string_view bytes, WString& out) {
    // The bytes before the first NUL; the NUL itself would only decode to the NUL that ends the
    // line, and the system refuses an input of no bytes, so neither is handed over.
    const std::size_t textBytes = std::min(bytes.size(), bytes.find('\0'));
    if (textBytes == 0) return;
    if (textBytes >= static_cast<std::size_t>(INT_MAX)) {
        ThrowSystemError(HResultFromOsError(ERROR_ARITHMETIC_OVERFLOW));
    }
    const int input = static_cast<int>(textBytes);
    const int capacity = input + 1;  // the input's length counting its NUL

    WChar frame[kFrameUnits];
    std::unique_ptr<WChar[]> heap;
    WChar* buffer = frame;
    if (capacity > kFrameUnits) {
        heap = std::make_unique_for_overwrite<WChar[]>(static_cast<std::size_t>(capacity));
        buffer = heap.get();
    }
    int converted = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), input, buffer, capacity);
    if (converted == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        const int needed = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), input, nullptr, 0);
        if (needed > 0) {
            heap = std::make_unique_for_overwrite<WChar[]>(static_cast<std::size_t>(needed));
            buffer = heap.get();
            converted = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), input, buffer, needed);
        }
    }
    if (converted == 0) ThrowLastError();

    const WStringView text(buffer, static_cast<std::size_t>(converted));
    out.append(text.substr(0, text.find(WChar{0})));
}

}  // namespace platform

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
    return Adopt(file, size);
}

// fread in text mode has already read CR LF as LF and stopped for good at a Ctrl-Z byte; what is
// left is to count the lines and to check that each decodes.
std::size_t CTextFile::TakeIn(char* data, std::size_t held, std::size_t count) {
    const std::string_view bytes(data, held + count);
    for (std::size_t lineFeed = bytes.find('\n', held); lineFeed != std::string_view::npos;
         lineFeed = bytes.find('\n', lineFeed + 1)) {
        CheckDecodable(bytes.substr(m_lineStart, lineFeed - m_lineStart));
        ++m_lines;
        m_lineStart = lineFeed + 1;
    }
    return held + count;
}

// The conversion the passes make, without its output: a line that fails here fails before the
// import makes any call for its file, and one that passes here converts again in each pass.
void CTextFile::CheckDecodable(std::string_view line) {
    const std::size_t textBytes = std::min(line.size(), line.find('\0'));
    if (textBytes == 0) return;
    if (textBytes >= static_cast<std::size_t>(INT_MAX)) {
        ThrowSystemError(HResultFromOsError(ERROR_ARITHMETIC_OVERFLOW));
    }
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, line.data(), static_cast<int>(textBytes), nullptr, 0) == 0) {
        ThrowLastError();
    }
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

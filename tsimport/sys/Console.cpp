#include "tsimport/sys/Console.h"

#include <algorithm>
#include <cerrno>

#include "platform/Utf8.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <io.h>
#endif

namespace tsimport::sys {

namespace {

// The length of `bytes` without a sequence that its end cuts short.
std::size_t CompletePart(std::string_view bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const char byte = bytes[size - back];
        if (platform::IsUtf8Continuation(byte)) continue;
        return platform::Utf8SequenceLength(static_cast<unsigned char>(byte)) > back ? size - back : size;
    }
    return size;
}

}  // namespace

platform::WString CUtf16Feed::Take(std::string_view bytes) {
    m_held.append(bytes);
    const std::size_t complete = CompletePart(m_held);
    platform::WString text = platform::FromUtf8(std::string_view(m_held).substr(0, complete));
    m_held.erase(0, complete);
    return text;
}

platform::WString CUtf16Feed::Rest() {
    platform::WString text = platform::FromUtf8(m_held);
    m_held.clear();
    return text;
}

#ifdef _WIN32

namespace {

struct ConsoleStream {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool console = false;
    CUtf16Feed feed;
};

ConsoleStream& StreamOf(std::FILE* stream) {
    static const auto open = [](std::FILE* file) {
        ConsoleStream result;
        result.handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
        DWORD mode = 0;
        result.console = result.handle != INVALID_HANDLE_VALUE && GetConsoleMode(result.handle, &mode) != 0;
        return result;
    };
    static ConsoleStream output = open(stdout);
    static ConsoleStream error = open(stderr);
    return stream == stderr ? error : output;
}

// Older consoles refuse very long writes; a piece this size is a screenful many times over.
constexpr std::size_t kMostUnitsAtOnce = 16 * 1024;

bool WriteConsoleText(HANDLE handle, platform::WStringView text) {
    while (!text.empty()) {
        std::size_t count = std::min(text.size(), kMostUnitsAtOnce);
        // A surrogate pair stays whole.
        if (count < text.size() && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) --count;
        DWORD written = 0;
        if (!WriteConsoleW(handle, text.data(), static_cast<DWORD>(count), &written, nullptr) ||
            written == 0) {
            errno = EIO;
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

}  // namespace

bool IsConsole(std::FILE* stream) {
    return (stream == stdout || stream == stderr) && StreamOf(stream).console;
}

bool Write(std::FILE* stream, std::string_view text) {
    if (!IsConsole(stream)) return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    ConsoleStream& console = StreamOf(stream);
    // Whatever went through the C runtime goes first.
    std::fflush(stream);
    return WriteConsoleText(console.handle, console.feed.Take(text));
}

bool HasOwnConsoleWindow() {
    // Explorer gives a console program a window of its own; from a command prompt the prompt
    // shares it. Output to a pipe or file means it was not started by a click either.
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1 && IsConsole(stdout);
}

void WaitForKey() {
    Write(stdout, "\nPress any key to close this window.\n");
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

#else

bool IsConsole(std::FILE* /*stream*/) { return false; }

bool Write(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool HasOwnConsoleWindow() { return false; }

void WaitForKey() {}

#endif

}  // namespace tsimport::sys

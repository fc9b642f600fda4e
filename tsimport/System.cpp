/*
 * Gives the rest of the program one set of functions over two systems, chosen when compiling by
 * _WIN32. Text crosses this boundary as UTF-8, with Windows calls made in their wide form.
 * OpenFile, FlushToDisk and ReplaceFile serve together for replacing a file: write, flush, close,
 * then rename. The interrupt flag and the path conversions at the end are shared by both systems.
 */
#include "tsimport/System.h"

#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/Utf8.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <shellapi.h>
#include <winver.h>
#else
#include <unistd.h>
#endif

namespace tsimport::sys {

namespace fs = std::filesystem;

#ifdef _WIN32

fs::path ExecutableDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // The length leaves out the terminator, so a length equal to the buffer size means the
        // path was cut off. The buffer then doubles, from 260 to 520 and on, until the path fits.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return fs::path(buffer).parent_path();
}

std::optional<fs::path> UserConfigDirectory() {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    // An empty variable counts as unset; otherwise the settings would land relative to the current
    // folder.
    if (appData == nullptr || *appData == 0) return std::nullopt;
    return fs::path(appData);
}

std::vector<std::string> Utf8Arguments(int /*argc*/, char** /*argv*/) {
    int count = 0;
    // The narrow argv has passed through the system code page and may have lost characters, so the
    // wide command line is split anew. The array is one block, freed by one LocalFree.
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back(platform::ToUtf8(arguments[i]));
    LocalFree(arguments);
    return result;
}

void PrepareStandardStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void SetBinary(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

std::optional<std::string> ModuleFileVersion(const fs::path& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root block "\" holds the fixed version record. `info` points into `block`, which has to
    // stay alive while it is read.
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr) {
        return std::nullopt;
    }
    // Each 32-bit half packs two numbers of 16 bits: 0x00020005 in the upper half gives "2.5".
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionLS));
}

std::FILE* OpenFile(const fs::path& path, const char* mode) {
    std::wstring wideMode;
    // Widening char by char suffices because C modes are plain ASCII; "r" becomes "rb".
    for (const char* c = mode; *c != 0; ++c) wideMode += static_cast<wchar_t>(*c);
    wideMode += L'b';
    return _wfopen(path.c_str(), wideMode.c_str());
}

// The order matters: fflush hands the C library's buffer to the system, and only then can _commit
// send it to disk.
bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool ReplaceFile(const fs::path& from, const fs::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

int ProcessId() { return _getpid(); }

#else

fs::path ExecutableDirectory() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    // Without a readable /proc the current directory stands in.
    return error ? fs::current_path() : self.parent_path();
}

std::optional<fs::path> UserConfigDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG rules ask, and the search goes on with HOME.
    if (xdg != nullptr && *xdg == '/') return fs::path(xdg);
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != 0) return fs::path(home) / ".config";
    return std::nullopt;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void PrepareStandardStreams() {}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void SetBinary(std::FILE* /*stream*/) {}

std::optional<std::string> ModuleFileVersion(const fs::path& /*path*/) { return std::nullopt; }

std::FILE* OpenFile(const fs::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

// rename replaces the target atomically, but fails when the two paths are on different file
// systems.
bool ReplaceFile(const fs::path& from, const fs::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

int ProcessId() { return static_cast<int>(getpid()); }

#endif

namespace {
// A signal handler may portably write to little more than this type; volatile makes the main code
// read it afresh each time.
volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void OnInterrupt(int /*signal*/) { g_interrupted = 1; }
}  // namespace

void CatchInterrupts() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

bool InterruptRequested() { return g_interrupted != 0; }

// Going through char8_t tells path that the bytes are UTF-8; from plain char Windows would apply
// its code page.
fs::path PathFromUtf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string PathToUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace tsimport::sys

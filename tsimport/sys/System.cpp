#include "tsimport/sys/System.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/Module.h"
#include "platform/Utf8.h"
#include "tsimport/sys/SystemText.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <winver.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tsimport::sys {

namespace fs = std::filesystem;

#ifdef _WIN32

fs::path ExecutableDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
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
    if (appData == nullptr || *appData == 0) return std::nullopt;
    return fs::path(appData);
}

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& arguments) {
    std::vector<std::string> result;
    for (const std::string& argument : arguments) {
        const platform::WString pattern = platform::FromUtf8(argument);
        const std::size_t cut = pattern.find_last_of(L"\\/:");
        const std::size_t nameStart = cut == platform::WString::npos ? 0 : cut + 1;
        if (pattern.find_first_of(L"*?", nameStart) == platform::WString::npos) {
            result.push_back(argument);
            continue;
        }
        // Matches keep the folder part as the user wrote it.
        const platform::WString folder = pattern.substr(0, nameStart);
        std::vector<platform::WString> matches;
        WIN32_FIND_DATAW found;
        const HANDLE search =
            FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                // As cmd's own `for` does: files only, a folder named `dir.txt` is no survey.
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
                matches.push_back(folder + platform::WString(found.cFileName));
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        if (matches.empty()) {
            result.push_back(argument);
            continue;
        }
        // The system hands them out in the file system's order; the user expects Explorer's:
        // numbers by their value (file9 before file10), letters by the user's language.
        std::stable_sort(matches.begin(), matches.end(),
                         [](const platform::WString& a, const platform::WString& b) {
                             return StrCmpLogicalW(a.c_str(), b.c_str()) < 0;
                         });
        for (const platform::WString& match : matches) result.push_back(platform::ToUtf8(match));
    }
    return result;
}

std::vector<std::string> Utf8Arguments(int /*argc*/, char** /*argv*/) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back(platform::ToUtf8(arguments[i]));
    LocalFree(arguments);
    return result;
}

void PrepareStandardStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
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
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr) {
        return std::nullopt;
    }
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionLS));
}

namespace {

// Reading shares deletion too, so that another run may replace the file meanwhile (this one goes on
// reading what was there); a file that is being replaced at that very moment is waited for briefly.
std::FILE* OpenForReading(const fs::path& path) {
    for (int attempt = 0;; ++attempt) {
        const HANDLE handle = CreateFileW(ForSystemCalls(path).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            const int descriptor =
                _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
            if (descriptor < 0) {
                CloseHandle(handle);
                return nullptr;
            }
            std::FILE* file = _fdopen(descriptor, "rb");
            if (file == nullptr) _close(descriptor);
            return file;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION || attempt == 100) return nullptr;
        Sleep(10);
    }
}

}  // namespace

bool IsDevice(const fs::path& path) {
    // The system's reading of the name tells a device (NUL, CON, COM1, and with an extension too
    // where this version of Windows takes them so) as \\.\NAME; the runtime's stat refuses them.
    const std::wstring& given = path.native();
    const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size != 0) {
        std::wstring full(size, L'\0');
        const DWORD length = GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
        if (length != 0 && length < size && std::wstring_view(full.data(), length).starts_with(L"\\\\.\\"))
            return true;
    }
    std::error_code error;
    const auto status = fs::status(path, error);
    return !error && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

std::FILE* OpenFile(const fs::path& path, const char* mode) {
    if (std::string_view(mode) == "r") return OpenForReading(path);
    std::wstring wideMode;
    for (const char* c = mode; *c != 0; ++c) wideMode += static_cast<wchar_t>(*c);
    wideMode += L'b';
    // The runtime keeps the system's error in _doserrno; LastErrorText reads it from the thread.
    _doserrno = 0;
    std::FILE* file = _wfopen(ForSystemCalls(path).c_str(), wideMode.c_str());
    if (file == nullptr) SetLastError(_doserrno);
    return file;
}

// A new file on Windows takes its rights from its folder, as the settings file did unless someone
// set them by hand; a read-only settings file is not replaced at all (the rename fails).
bool TakePermissions(std::FILE* /*file*/, const fs::path& /*original*/) { return true; }

bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool SettleFile(const fs::path& made, const fs::path& /*original*/) {
    // Only a handle that may write can flush.
    const HANDLE handle = CreateFileW(ForSystemCalls(made).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(handle) != 0;
    CloseHandle(handle);
    return flushed;
}

// A file that another program (or a run reading the settings) has open without sharing its
// deletion cannot be replaced until it is closed: such refusals are waited out for a moment.
bool RenameOver(const fs::path& from, const fs::path& to) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(ForSystemCalls(from).c_str(), ForSystemCalls(to).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
            return true;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 100)
            return false;
        Sleep(10);
    }
}

bool ExchangeFolders(const fs::path& a, const fs::path& b) {
    fs::path aside = a;
    aside += L"~";
    if (!RenameOver(b, aside)) return false;
    if (!RenameOver(a, b)) {
        const int error = errno;
        RenameOver(aside, b);
        errno = error;
        return false;
    }
    if (!RenameOver(aside, a)) {
        const int error = errno;
        RenameOver(b, a);
        RenameOver(aside, b);
        errno = error;
        return false;
    }
    return true;
}

int ProcessId() { return _getpid(); }

#else

fs::path ExecutableDirectory() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

std::optional<fs::path> UserConfigDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg == '/') return fs::path(xdg);
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != 0) return fs::path(home) / ".config";
    return std::nullopt;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& arguments) { return arguments; }

void PrepareStandardStreams() {}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void SetBinary(std::FILE* /*stream*/) {}

std::optional<std::string> ModuleFileVersion(const fs::path& /*path*/) { return std::nullopt; }

bool IsDevice(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    return !error && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

std::FILE* OpenFile(const fs::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

namespace {

bool TakePermissions(int descriptor, const fs::path& original) {
    struct stat info {};
    // A new file gets the usual permissions; so does one that is to replace no file (a folder).
    if (stat(original.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
    // Only root may give a file away; anyone else can at most keep its group.
    if (fchown(descriptor, info.st_uid, info.st_gid) != 0) {
        [[maybe_unused]] const int ignored = fchown(descriptor, static_cast<uid_t>(-1), info.st_gid);
    }
    return fchmod(descriptor, info.st_mode & 07777) == 0;
}

}  // namespace

bool TakePermissions(std::FILE* file, const fs::path& original) {
    return TakePermissions(fileno(file), original);
}

bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool SettleFile(const fs::path& made, const fs::path& original) {
    const int descriptor = open(made.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) return false;
    const bool settled = TakePermissions(descriptor, original) && fsync(descriptor) == 0;
    const int error = errno;
    close(descriptor);
    errno = error;
    return settled;
}

bool RenameOver(const fs::path& from, const fs::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool ExchangeFolders(const fs::path& a, const fs::path& b) {
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

int ProcessId() { return static_cast<int>(getpid()); }

#endif

namespace {
// Written by the signal handler, read by the watchdog's thread and the work's: an atomic that is
// lock-free is both safe in a handler and free of a data race between threads.
std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);
extern "C" void OnInterrupt(int /*signal*/) { g_interrupts.fetch_add(1); }
}  // namespace

void CatchInterrupts() {
#ifdef _WIN32
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#else
    // Without SA_RESTART: a call that waits (opening a pipe that has no writer, reading one that
    // stays silent) returns at the signal instead of waiting on.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed output pipe is a write that fails, handled like any other, not a silent death that
    // would leave temporary files behind.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool InterruptRequested() { return g_interrupts.load() != 0; }

int Interrupts() { return g_interrupts.load(); }

fs::path DefaultModulePath() { return InstalledModulePath(platform::kModuleFileName); }

std::string MissingModuleAdvice() {
    const std::string folder = PathToUtf8(ExecutableDirectory());
#ifdef _WIN32
    return std::string(platform::kModuleFileName) + " must be in the folder of tsimport.exe (" + folder +
           "): unpack the whole zip file first, then run tsimport.exe from the unpacked folder";
#else
    return std::string(platform::kModuleFileName) + " must be beside tsimport (in " + folder +
           ") or where the install puts modules (" +
           PathToUtf8((ExecutableDirectory() / TS_MODULE_DIR_FROM_TSIMPORT).lexically_normal()) +
           "); install tsimport again, or give the module with --module";
#endif
}

fs::path InstalledModulePath(const char* fileName) {
    const fs::path beside = ExecutableDirectory() / fileName;
    const fs::path installed =
        (ExecutableDirectory() / TS_MODULE_DIR_FROM_TSIMPORT / fileName).lexically_normal();
    std::error_code error;
    return fs::exists(beside, error) || !fs::exists(installed, error) ? beside : installed;
}

std::optional<FileStamp> StampOf(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) return std::nullopt;
    // Only a regular file has content that can change under the reader: a pipe's or a device's
    // time moves with every write, which is how its content arrives, not a change of it.
    if (!fs::is_regular_file(status)) return std::nullopt;
    FileStamp stamp;
    stamp.size = fs::file_size(path, error);
    if (error) return std::nullopt;
    stamp.modified = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return stamp;
}

fs::path PathFromUtf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

int WriteFile(const fs::path& path, const char* mode, const std::function<bool(std::FILE*)>& write) {
    errno = 0;
    std::FILE* file = OpenFile(path, mode);
    if (file == nullptr) return errno != 0 ? errno : EIO;
    errno = 0;
    const bool written = write(file) && std::fflush(file) == 0 && !std::ferror(file);
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    errno = 0;
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

std::string PathToUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace tsimport::sys

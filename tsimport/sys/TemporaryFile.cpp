#include "tsimport/sys/TemporaryFile.h"

#include <cerrno>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tsimport::sys {

namespace fs = std::filesystem;

namespace {

// Every temporary still in use, for RemoveTemporaries.
std::mutex g_mutex;
std::vector<fs::path> g_live;

void Register(const fs::path& path) {
    const std::scoped_lock lock(g_mutex);
    g_live.push_back(path);
}

void Unregister(const fs::path& path) {
    const std::scoped_lock lock(g_mutex);
    std::erase(g_live, path);
}

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kUniqueLength = 10;

// ".NAME.tsimport-", built by appending: GCC 12 warns falsely on the chain of + here.
std::string PrefixFor(const fs::path& destination) {
    std::string prefix(".");
    prefix += PathToUtf8(destination.filename().stem());
    prefix += ".tsimport-";
    return prefix;
}

fs::path CandidateBeside(const fs::path& destination, bool withExtension) {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}() ^ static_cast<std::uint64_t>(ProcessId())};
    std::uint64_t draw = 0;
    {
        const std::scoped_lock lock(mutex);
        draw = generator();
    }
    std::string unique;
    for (std::size_t i = 0; i < kUniqueLength; ++i, draw /= 36) unique += kDigits[draw % 36];
    std::string name = PrefixFor(destination);
    name += unique;
    if (withExtension) name += PathToUtf8(destination.extension());
    const fs::path folder = destination.parent_path();
    return (folder.empty() ? fs::path(".") : folder) / PathFromUtf8(name);
}

// Tries names until one is new; `create` returns 0, or the errno of its failure.
template <class Create>
fs::path MakeUnique(const fs::path& destination, bool withExtension, Create create) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = CandidateBeside(destination, withExtension);
        const int error = create(candidate);
        if (error == 0) return candidate;
        if (error != EEXIST) throw std::system_error(error, std::generic_category(), PathToUtf8(candidate));
    }
    throw std::system_error(EEXIST, std::generic_category(), PathToUtf8(destination));
}

#ifdef _WIN32
// Shared for deletion: an interrupt removes the file while the run still has it open (the C
// runtime's own open shares reading and writing only, and the file stayed, empty).
int CreateFileExclusively(const fs::path& path, std::FILE*& file) {
    const HANDLE handle = CreateFileW(ForSystemCalls(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return EEXIST;
        return error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ENOENT : EACCES;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        _wremove(ForSystemCalls(path).c_str());
        return EIO;
    }
    file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int reason = errno;
        _close(descriptor);
        _wremove(ForSystemCalls(path).c_str());
        return reason != 0 ? reason : EIO;
    }
    return 0;
}

int CreateFolderExclusively(const fs::path& path) {
    if (CreateDirectoryW(ForSystemCalls(path).c_str(), nullptr)) return 0;
    return GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
}
#else
int CreateFileExclusively(const fs::path& path, std::FILE*& file) {
    // O_EXCL also refuses a symbolic link under the name, even one that points nowhere.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) return errno;
    // Given at once the permissions of a new file of the user's (0666 less the umask), before the
    // first byte: a replacement then takes the replaced file's own (Replacement.cpp).
    const mode_t mask = umask(0);
    umask(mask);
    file = fdopen(descriptor, "wb");
    if (file == nullptr || fchmod(descriptor, 0666 & ~mask) != 0) {
        const int reason = errno;
        if (file != nullptr) {
            std::fclose(file);
        } else {
            close(descriptor);
        }
        unlink(path.c_str());
        return reason != 0 ? reason : EIO;
    }
    return 0;
}

int CreateFolderExclusively(const fs::path& path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }
#endif

}  // namespace

CTemporary::CTemporary(fs::path path, std::FILE* file) : m_path(std::move(path)), m_file(file) {}

CTemporary CTemporary::File(const fs::path& destination) {
    std::FILE* file = nullptr;
    fs::path path = MakeUnique(destination, true, [&file](const fs::path& candidate) {
        return CreateFileExclusively(candidate, file);
    });
    Register(path);
    return CTemporary(std::move(path), file);
}

CTemporary CTemporary::Folder(const fs::path& destination) {
    fs::path path = MakeUnique(destination, false, CreateFolderExclusively);
    Register(path);
    return CTemporary(std::move(path), nullptr);
}

CTemporary::CTemporary(CTemporary&& other) noexcept
    : m_path(std::move(other.m_path)), m_file(std::exchange(other.m_file, nullptr)), m_kept(other.m_kept) {
    other.m_kept = true;
}

CTemporary::~CTemporary() {
    Close();
    if (m_kept) return;
    std::error_code ignored;
    fs::remove_all(ForSystemCalls(m_path), ignored);
    Unregister(m_path);
}

bool CTemporary::Close() {
    if (m_file == nullptr) return true;
    return std::fclose(std::exchange(m_file, nullptr)) == 0;
}

void CTemporary::Keep() {
    if (m_kept) return;
    m_kept = true;
    Unregister(m_path);
}

bool MoveIntoPlace(const fs::path& from, const fs::path& to) {
    const std::scoped_lock lock(g_mutex);
    return RenameOver(from, to);
}

void RemoveStaleTemporaries(const fs::path& destination) noexcept {
    const std::string prefix = PrefixFor(destination);
    const std::string extension = PathToUtf8(destination.extension());
    const auto ours = [&](const std::string& name) {
        if (name.size() != prefix.size() + kUniqueLength + extension.size()) return false;
        if (!name.starts_with(prefix) || !name.ends_with(extension)) return false;
        const std::string_view unique = std::string_view(name).substr(prefix.size(), kUniqueLength);
        return unique.find_first_not_of(kDigits) == std::string_view::npos;
    };
    const fs::path folder = destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (ours(PathToUtf8(entry->path().filename())) && entry->is_regular_file(error)) {
            std::error_code ignored;
            fs::remove(ForSystemCalls(entry->path()), ignored);
        }
    }
}

void RemoveTemporaries() noexcept {
    const std::scoped_lock lock(g_mutex);
    for (const fs::path& path : g_live) {
        std::error_code ignored;
        fs::remove_all(ForSystemCalls(path), ignored);
    }
    g_live.clear();
}

#ifdef _WIN32
// A lock file beside the settings, opened for this process alone while the lock is held and gone
// with its handle, so that nothing is left in the user's folder. While another run's file is
// being deleted, opening it is refused as access denied: that run is releasing, so wait as for a
// run that holds it.
CFolderLock::CFolderLock(const fs::path& folder, std::chrono::milliseconds wait) : m_handle(-1) {
    const fs::path lockFile = folder / ".tsimport.lock";
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (int attempt = 0;; ++attempt) {
        const HANDLE handle =
            CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            m_handle = reinterpret_cast<std::intptr_t>(handle);
            return;
        }
        const DWORD error = GetLastError();
        const bool busy = error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && attempt < 100);
        if (!busy) throw std::system_error(EACCES, std::generic_category(), PathToUtf8(lockFile));
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::system_error(std::make_error_code(std::errc::timed_out), PathToUtf8(lockFile));
        }
        Sleep(10);
    }
}

CFolderLock::~CFolderLock() { CloseHandle(reinterpret_cast<HANDLE>(m_handle)); }
#else
// The folder itself is locked: no file is left behind for the lock.
// Polled rather than waited for, so that the wait has an end and an interrupt is seen.
CFolderLock::CFolderLock(const fs::path& folder, std::chrono::milliseconds wait)
    : m_handle(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_handle < 0) throw std::system_error(errno, std::generic_category(), PathToUtf8(folder));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (flock(static_cast<int>(m_handle), LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        if (error == EWOULDBLOCK || error == EINTR) {
            if (std::chrono::steady_clock::now() < deadline && !InterruptRequested()) {
                usleep(10'000);
                continue;
            }
            error = error == EINTR || InterruptRequested() ? EINTR : ETIMEDOUT;
        }
        close(static_cast<int>(m_handle));
        throw std::system_error(error, std::generic_category(), PathToUtf8(folder));
    }
}

CFolderLock::~CFolderLock() { close(static_cast<int>(m_handle)); }
#endif

}  // namespace tsimport::sys

// Real files through GDAL's plug-in file system: every call goes to the file itself, and every
// failure is kept in the state of the CCheckedFiles whose name the file was opened by.
#include "tsimport/formats/gdal/CheckedFiles.h"

#include <cpl_vsi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

namespace tsimport::gdal {

struct CCheckedFiles::State {
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::string first;  // the first failure's message

    void Fail(const char* what, const std::filesystem::path& file, int error) {
        failed.store(true, std::memory_order_relaxed);
        const std::lock_guard lock(mutex);
        if (!first.empty()) return;
        // A short write with no error of the system's is a full disk on every system we write on.
        first = std::string(what) + " " + sys::PathToUtf8(file.filename()) + ": " +
                sys::ErrorText(error != 0 ? error : ENOSPC);
    }
};

namespace {

// GDAL keeps this pointer, so it is a literal. It has no slash at its end: GDAL's handler hands
// the callbacks the name without it, and some of its calls by name (the removal of a file) go
// straight to the system with that name, which must then be the file's own.
constexpr const char* kPrefixText = "/vsitsimport_checked";
constexpr std::string_view kPrefix = kPrefixText;

// The live sets of files by number, each with the folder its files are in.
struct CRegistry {
    struct Entry {
        std::string folder;
        std::weak_ptr<CCheckedFiles::State> state;
    };
    std::mutex mutex;
    std::map<unsigned, Entry> entries;
    unsigned next = 0;
};
CRegistry& Registry() {
    static CRegistry registry;
    return registry;
}

// What a name of ours stands for: the file on disk and the state its failures go to (null when
// it is in the folder of no live CCheckedFiles).
struct Resolved {
    std::filesystem::path path;
    std::shared_ptr<CCheckedFiles::State> state;
};

Resolved Resolve(const char* name) {
    std::string_view rest(name == nullptr ? "" : name);
    // GDAL hands the callbacks the name without the prefix, or in some versions with it.
    if (rest.starts_with(kPrefix) && rest.substr(kPrefix.size()).starts_with('/'))
        rest.remove_prefix(kPrefix.size());
    CRegistry& registry = Registry();
    const std::lock_guard lock(registry.mutex);
    for (const auto& [number, entry] : registry.entries) {
        const std::string& folder = entry.folder;
        if (rest.starts_with(folder) && (rest.size() == folder.size() || rest[folder.size()] == '/'))
            return {sys::PathFromUtf8(rest), entry.state.lock()};
    }
    return {};
}

// An open file, with one window of it in memory. The Shapefile writer seeks before every record
// and reads back the records it draws a late line into, a few hundred bytes each, back and forth:
// through the C library each of those is a system call or two; through the window, a copy.
constexpr std::size_t kWindow = std::size_t{1} << 16;
constexpr vsi_l_offset kPage = 4096;

struct CHandle {
    int descriptor;
    std::shared_ptr<CCheckedFiles::State> state;
    std::filesystem::path path;
    bool append = false;
    vsi_l_offset size = 0;      // of the file, with what the window holds
    vsi_l_offset position = 0;  // where the next read or write is
    bool atEnd = false;         // a read went past the end
    // The window: the file's bytes [start, start + length), of which [dirtyFrom, dirtyTo) (from
    // start) are not written yet.
    std::unique_ptr<char[]> window = std::make_unique<char[]>(kWindow);
    vsi_l_offset start = 0;
    std::size_t length = 0;
    std::size_t dirtyFrom = kWindow, dirtyTo = 0;
};

CHandle* Of(void* file) { return static_cast<CHandle*>(file); }

// Writes out the window's unwritten bytes.
bool WriteWindow(CHandle& handle) {
    while (handle.dirtyFrom < handle.dirtyTo) {
        errno = 0;
        const ssize_t written =
            pwrite(handle.descriptor, handle.window.get() + handle.dirtyFrom,
                   handle.dirtyTo - handle.dirtyFrom, static_cast<off_t>(handle.start + handle.dirtyFrom));
        if (written <= 0) {
            if (written < 0 && errno == EINTR) continue;
            handle.state->Fail("cannot write", handle.path, errno);
            return false;
        }
        handle.dirtyFrom += static_cast<std::size_t>(written);
    }
    handle.dirtyFrom = kWindow;
    handle.dirtyTo = 0;
    return true;
}

// The window moved to `start`, empty.
bool MoveWindow(CHandle& handle, vsi_l_offset start) {
    if (!WriteWindow(handle)) return false;
    handle.start = start;
    handle.length = 0;
    return true;
}

void* Open(void*, const char* name, const char* access) {
    Resolved resolved = Resolve(name);
    if (!resolved.state) return nullptr;
    const std::string_view mode(access);
    const bool update = mode.find('+') != std::string_view::npos;
    int flags = O_CLOEXEC;
    if (mode.starts_with('r')) {
        flags |= update ? O_RDWR : O_RDONLY;
    } else if (mode.starts_with('w')) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else if (mode.starts_with('a')) {
        flags |= O_RDWR | O_CREAT;
    } else {
        return nullptr;
    }
    errno = 0;
    const int descriptor = open(resolved.path.c_str(), flags, 0666);
    if (descriptor < 0) {
        // A file looked for and not there is no failure; one that cannot be made is.
        if (!mode.starts_with('r')) resolved.state->Fail("cannot write", resolved.path, errno);
        return nullptr;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        resolved.state->Fail("cannot read", resolved.path, errno);
        close(descriptor);
        return nullptr;
    }
    auto handle =
        std::make_unique<CHandle>(CHandle{descriptor, std::move(resolved.state), std::move(resolved.path)});
    handle->append = mode.starts_with('a');
    handle->size = static_cast<vsi_l_offset>(status.st_size);
    return handle.release();
}

vsi_l_offset Tell(void* file) { return Of(file)->position; }

int Seek(void* file, vsi_l_offset offset, int whence) {
    CHandle& handle = *Of(file);
    // The offset is unsigned; a step back is its two's complement, which wraps as it should.
    if (whence == SEEK_SET) {
        handle.position = offset;
    } else if (whence == SEEK_CUR) {
        handle.position += offset;
    } else if (whence == SEEK_END) {
        handle.position = handle.size + offset;
    } else {
        return -1;
    }
    handle.atEnd = false;
    return 0;
}

std::size_t Read(void* file, void* buffer, std::size_t size, std::size_t count) {
    CHandle& handle = *Of(file);
    if (size == 0) return 0;
    char* into = static_cast<char*>(buffer);
    std::size_t left = size * count;
    while (left > 0) {
        if (handle.position >= handle.start && handle.position < handle.start + handle.length) {
            const std::size_t at = static_cast<std::size_t>(handle.position - handle.start);
            const std::size_t part = std::min(left, handle.length - at);
            std::memcpy(into, handle.window.get() + at, part);
            into += part;
            left -= part;
            handle.position += part;
            continue;
        }
        if (handle.position >= handle.size || !MoveWindow(handle, handle.position & ~(kPage - 1))) break;
        ssize_t read = 0;
        do {
            read = pread(handle.descriptor, handle.window.get(), kWindow, static_cast<off_t>(handle.start));
        } while (read < 0 && errno == EINTR);
        if (read < 0) {
            handle.state->Fail("cannot read", handle.path, errno);
            break;
        }
        handle.length = static_cast<std::size_t>(read);
        if (handle.start + handle.length <= handle.position) break;
    }
    if (left > 0) handle.atEnd = true;
    return (size * count - left) / size;
}

int Eof(void* file) { return Of(file)->atEnd ? 1 : 0; }

std::size_t Write(void* file, const void* buffer, std::size_t size, std::size_t count) {
    CHandle& handle = *Of(file);
    if (handle.append) handle.position = handle.size;
    const char* from = static_cast<const char*>(buffer);
    std::size_t left = size * count;
    while (left > 0) {
        // Into the window where it goes on from what the window holds, or else into a new one.
        const bool inWindow = handle.position >= handle.start &&
                              handle.position <= handle.start + handle.length &&
                              handle.position < handle.start + kWindow;
        if (!inWindow && !MoveWindow(handle, handle.position)) return 0;
        const std::size_t at = static_cast<std::size_t>(handle.position - handle.start);
        const std::size_t part = std::min(left, kWindow - at);
        std::memcpy(handle.window.get() + at, from, part);
        handle.length = std::max(handle.length, at + part);
        handle.dirtyFrom = std::min(handle.dirtyFrom, at);
        handle.dirtyTo = std::max(handle.dirtyTo, at + part);
        from += part;
        left -= part;
        handle.position += part;
        handle.size = std::max(handle.size, handle.position);
    }
    return count;
}

int Flush(void* file) {
    CHandle& handle = *Of(file);
    return WriteWindow(handle) ? 0 : -1;
}

int Truncate(void* file, vsi_l_offset size) {
    CHandle& handle = *Of(file);
    if (Flush(file) != 0) return -1;
    if (ftruncate(handle.descriptor, static_cast<off_t>(size)) != 0) {
        handle.state->Fail("cannot write", handle.path, errno);
        return -1;
    }
    handle.size = size;
    if (handle.start + handle.length > size)
        handle.length = handle.start >= size ? 0 : static_cast<std::size_t>(size - handle.start);
    return 0;
}

int Close(void* file) {
    const std::unique_ptr<CHandle> handle(Of(file));
    const bool written = WriteWindow(*handle);
    errno = 0;
    if (close(handle->descriptor) == 0) return written ? 0 : -1;
    handle->state->Fail("cannot write", handle->path, errno);
    return -1;
}

// The calls by name go to GDAL's own file system, on the file itself.
std::string Real(const Resolved& resolved) { return sys::PathToUtf8(resolved.path); }

int Stat(void*, const char* name, VSIStatBufL* status, int flags) {
    const Resolved resolved = Resolve(name);
    return resolved.state ? VSIStatExL(Real(resolved).c_str(), status, flags) : -1;
}

int Unlink(void*, const char* name) {
    const Resolved resolved = Resolve(name);
    return resolved.state ? VSIUnlink(Real(resolved).c_str()) : -1;
}

int Rename(void*, const char* from, const char* to) {
    const Resolved source = Resolve(from), target = Resolve(to);
    if (!source.state || !target.state) return -1;
    if (VSIRename(Real(source).c_str(), Real(target).c_str()) == 0) return 0;
    source.state->Fail("cannot write", target.path, errno);
    return -1;
}

int Mkdir(void*, const char* name, long mode) {
    const Resolved resolved = Resolve(name);
    return resolved.state ? VSIMkdir(Real(resolved).c_str(), mode) : -1;
}

int Rmdir(void*, const char* name) {
    const Resolved resolved = Resolve(name);
    return resolved.state ? VSIRmdir(Real(resolved).c_str()) : -1;
}

char** ReadDir(void*, const char* name, int most) {
    const Resolved resolved = Resolve(name);
    return resolved.state ? VSIReadDirEx(Real(resolved).c_str(), most) : nullptr;
}

void Install() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        VSIFilesystemPluginCallbacksStruct* calls = VSIAllocFilesystemPluginCallbacksStruct();
        calls->stat = Stat;
        calls->unlink = Unlink;
        calls->rename = Rename;
        calls->mkdir = Mkdir;
        calls->rmdir = Rmdir;
        calls->read_dir = ReadDir;
        calls->open = Open;
        calls->tell = Tell;
        calls->seek = Seek;
        calls->read = Read;
        calls->eof = Eof;
        calls->write = Write;
        calls->flush = Flush;
        calls->truncate = Truncate;
        calls->close = Close;
        // GDAL copies the callbacks (and keeps the prefix's pointer).
        VSIInstallPluginHandler(kPrefixText, calls);
        VSIFreeFilesystemPluginCallbacksStruct(calls);
    });
}

}  // namespace

CCheckedFiles::CCheckedFiles(const std::filesystem::path& folder) : m_state(std::make_shared<State>()) {
    Install();
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    std::string root = sys::PathToUtf8((error ? folder : absolute).lexically_normal());
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    CRegistry& registry = Registry();
    const std::lock_guard lock(registry.mutex);
    m_number = registry.next++;
    registry.entries[m_number] = {std::move(root), m_state};
}

CCheckedFiles::~CCheckedFiles() {
    CRegistry& registry = Registry();
    const std::lock_guard lock(registry.mutex);
    registry.entries.erase(m_number);
}

std::string CCheckedFiles::Name(const std::filesystem::path& path) const {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return std::string(kPrefix) + sys::PathToUtf8((error ? path : absolute).lexically_normal());
}

std::filesystem::path CCheckedFiles::PathOf(const std::string& name) const {
    if (name.size() > kPrefix.size() && name.starts_with(kPrefix) && name[kPrefix.size()] == '/')
        return sys::PathFromUtf8(std::string_view(name).substr(kPrefix.size()));
    return sys::PathFromUtf8(name);
}

bool CCheckedFiles::Failed() const { return m_state->failed.load(std::memory_order_relaxed); }

std::string CCheckedFiles::FirstFailure() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->first;
}

}  // namespace tsimport::gdal

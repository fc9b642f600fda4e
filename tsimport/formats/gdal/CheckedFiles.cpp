// Real files through GDAL's plug-in file system: every call is the C library's on the file itself,
// and every failure is kept in the state of the CCheckedFiles whose name the file was opened by.
#include "tsimport/formats/gdal/CheckedFiles.h"

#include <cpl_vsi.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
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

// An open file. The position is kept here too, so that a seek to where the file already is (the
// Shapefile writer seeks before every record) costs neither a flush nor a system call.
struct CHandle {
    std::FILE* file;
    std::shared_ptr<CCheckedFiles::State> state;
    std::filesystem::path path;
    vsi_l_offset position = 0;
    bool positionKnown = true;
    bool writing = false;  // the last call wrote: a read must seek first, as C requires
    bool reading = false;  // and the other way round
};

CHandle* Of(void* file) { return static_cast<CHandle*>(file); }

// After the first failure the set is lost: every later call fails at once, and the driver is not
// led on through a damaged file.
bool Stopped(const CCheckedFiles::State& state) { return state.failed.load(std::memory_order_relaxed); }

// Puts the C library's position where ours is, as C requires between a read and a write.
bool Reposition(CHandle& handle) {
    if (std::fseek(handle.file, 0, SEEK_CUR) == 0) return true;
    handle.state->Fail(handle.writing ? "cannot write" : "cannot seek in", handle.path, errno);
    handle.positionKnown = false;
    return false;
}

void* Open(void*, const char* name, const char* access) {
    Resolved resolved = Resolve(name);
    if (!resolved.state || Stopped(*resolved.state)) return nullptr;
    // OpenFile adds what the system needs for bytes to pass unchanged.
    std::string mode;
    for (const char* c = access; *c != '\0'; ++c) {
        if (*c != 'b') mode += *c;
    }
    errno = 0;
    std::FILE* file = sys::OpenFile(resolved.path, mode.c_str());
    if (file == nullptr) {
        // A file looked for and not there is no failure; one that cannot be made is.
        if (mode.find_first_of("wa") != std::string::npos)
            resolved.state->Fail("cannot write", resolved.path, errno);
        return nullptr;
    }
    auto handle =
        std::make_unique<CHandle>(CHandle{file, std::move(resolved.state), std::move(resolved.path)});
    if (mode.find('a') != std::string::npos) handle->positionKnown = false;
    return handle.release();
}

vsi_l_offset Tell(void* file) {
    CHandle& handle = *Of(file);
    if (handle.positionKnown) return handle.position;
    const off_t at = ftello(handle.file);
    if (at < 0) return static_cast<vsi_l_offset>(-1);
    handle.position = static_cast<vsi_l_offset>(at);
    handle.positionKnown = true;
    return handle.position;
}

int Seek(void* file, vsi_l_offset offset, int whence) {
    CHandle& handle = *Of(file);
    if (Stopped(*handle.state)) return -1;
    // A seek also clears the end-of-file state, which only the C library's own seek does.
    const bool stays =
        handle.positionKnown && !std::feof(handle.file) &&
        ((whence == SEEK_SET && offset == handle.position) || (whence == SEEK_CUR && offset == 0));
    if (stays) return 0;
    // The offset is unsigned; GDAL hands a step back from the end as its two's complement.
    if (fseeko(handle.file, static_cast<off_t>(offset), whence) != 0) {
        // A seek writes out what the C library held back first: that is what fails, mostly.
        handle.state->Fail(handle.writing ? "cannot write" : "cannot seek in", handle.path, errno);
        handle.positionKnown = false;
        return -1;
    }
    handle.writing = handle.reading = false;
    if (whence == SEEK_SET) {
        handle.position = offset;
        handle.positionKnown = true;
    } else {
        handle.positionKnown = false;
    }
    return 0;
}

std::size_t Read(void* file, void* buffer, std::size_t size, std::size_t count) {
    CHandle& handle = *Of(file);
    if (Stopped(*handle.state)) return 0;
    if (handle.writing && !Reposition(handle)) return 0;
    handle.writing = false;
    handle.reading = true;
    const std::size_t read = std::fread(buffer, size, count, handle.file);
    if (handle.positionKnown) handle.position += read * size;
    if (read < count && std::ferror(handle.file)) {
        handle.state->Fail("cannot read", handle.path, errno);
        handle.positionKnown = false;
        std::clearerr(handle.file);
    }
    return read;
}

int Eof(void* file) { return std::feof(Of(file)->file) ? 1 : 0; }

std::size_t Write(void* file, const void* buffer, std::size_t size, std::size_t count) {
    CHandle& handle = *Of(file);
    if (Stopped(*handle.state)) return 0;
    if (handle.reading && !Reposition(handle)) return 0;
    handle.reading = false;
    handle.writing = true;
    errno = 0;
    const std::size_t written = std::fwrite(buffer, size, count, handle.file);
    if (written < count) {
        handle.state->Fail("cannot write", handle.path, errno);
        handle.positionKnown = false;
    } else if (handle.positionKnown) {
        handle.position += written * size;
    }
    return written;
}

int Flush(void* file) {
    CHandle& handle = *Of(file);
    if (Stopped(*handle.state)) return -1;
    errno = 0;
    if (std::fflush(handle.file) == 0) return 0;
    handle.state->Fail("cannot write", handle.path, errno);
    return -1;
}

int Truncate(void* file, vsi_l_offset size) {
    CHandle& handle = *Of(file);
    if (Flush(file) != 0) return -1;
    if (ftruncate(fileno(handle.file), static_cast<off_t>(size)) == 0) return 0;
    handle.state->Fail("cannot write", handle.path, errno);
    return -1;
}

int Close(void* file) {
    const std::unique_ptr<CHandle> handle(Of(file));
    errno = 0;
    if (std::fclose(handle->file) == 0) return 0;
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
        // GDAL keeps the pointer, not a copy: the callbacks stay for the life of the process.
        VSIInstallPluginHandler(kPrefixText, calls);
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

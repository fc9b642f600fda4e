/*
 * Keeps bytes in an unshared temporary file, opened by the constructor and held only through
 * m_handle. Write appends at m_size and advances it; Read takes its own offset. Both give the
 * position with each call, so reads between writes do not disturb where the next append lands.
 * Either loops until the whole size is done, and Fail turns the last system error into a CError.
 */
#include "tsimport/sys/ScratchFile.h"

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "tsimport/sys/Error.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace tsimport::sys {

namespace fs = std::filesystem;

namespace {

fs::path TemporaryFolder() {
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (!error) return folder;
#ifndef _WIN32
    // The folder TMPDIR names is not one: making the file there fails, and says so with its name.
    if (const char* named = std::getenv("TMPDIR"); named != nullptr && *named != '\0') return fs::path(named);
#endif
    throw CError(ExitStatus::Usage, "cannot find the temporary folder: " + ErrorText(error.value()));
}

}  // namespace

// The reason comes from the last system error, so callers set or keep that error right up to this
// call.
void CScratchFile::Fail(const char* doing) const {
    throw CError(ExitStatus::Usage, std::string("cannot ") + doing + " a temporary file in " +
                                        PathToUtf8(m_folder) + ": " + LastErrorText());
}

#ifdef _WIN32
CScratchFile::CScratchFile() : m_folder(TemporaryFolder()), m_handle(0) {
    // The process id is mixed into the seed so that runs at the same time draw different names.
    std::mt19937_64 generator{std::random_device{}() ^ static_cast<std::uint64_t>(ProcessId())};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = m_folder / (L"tsimport-" + std::to_wstring(generator()) + L".tmp");
        // Shared with no one, and deleted by the system when the last handle goes.
        const HANDLE handle =
            CreateFileW(ForSystemCalls(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            m_handle = reinterpret_cast<std::intptr_t>(handle);
            return;
        }
        // Only a name already taken is worth another draw; any other error would come back with
        // each name.
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    Fail("make");
}

CScratchFile::~CScratchFile() { CloseHandle(reinterpret_cast<HANDLE>(m_handle)); }

void CScratchFile::Write(const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        // The system takes a 32-bit count, so large data goes in parts of at most 1 GiB: 2.5 GiB
        // is written as 1, 1 and 0.5.
        const DWORD part = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(m_size);
        where.OffsetHigh = static_cast<DWORD>(m_size >> 32);
        DWORD written = 0;
        // Zero bytes written counts as a failure, since the loop would otherwise never end.
        if (!WriteFile(reinterpret_cast<HANDLE>(m_handle), at, part, &written, &where) || written == 0)
            Fail("write");
        at += written;
        size -= written;
        m_size += written;
    }
}

void CScratchFile::Read(std::uint64_t offset, void* data, std::size_t size) const {
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        const DWORD part = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(offset);
        where.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(m_handle), at, part, &read, &where)) Fail("read");
        if (read == 0) {
            // A read that succeeds with no bytes sets no error, so the end of the file is named
            // here for Fail.
            SetLastError(ERROR_HANDLE_EOF);
            Fail("read");
        }
        at += read;
        size -= read;
        offset += read;
    }
}
#else
CScratchFile::CScratchFile() : m_folder(TemporaryFolder()), m_handle(-1) {
    int descriptor = -1;
#ifdef O_TMPFILE
    descriptor = open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
#endif
    // Also taken where O_TMPFILE is not defined, as descriptor is then still -1.
    if (descriptor < 0) {
        // No nameless files here: a name no one else can have taken, gone as soon as it is open.
        std::string name = (m_folder / "tsimport-XXXXXX").string();
        // The call replaces the X's in name itself, which is how unlink below knows the name that
        // was made.
        descriptor = mkostemp(name.data(), O_CLOEXEC);
        if (descriptor >= 0) unlink(name.c_str());
    }
    if (descriptor < 0) Fail("make");
    m_handle = descriptor;
}

// The file has no name left, so closing its descriptor is what frees the space.
CScratchFile::~CScratchFile() { close(static_cast<int>(m_handle)); }

void CScratchFile::Write(const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        errno = 0;
        const ssize_t written = pwrite(static_cast<int>(m_handle), at, size, static_cast<off_t>(m_size));
        // A signal that arrives before any byte was written is no failure; the same part is tried
        // again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A zero result sets no errno, so a full disk is given as the reason.
            if (written == 0) errno = ENOSPC;
            Fail("write");
        }
        at += written;
        size -= static_cast<std::size_t>(written);
        m_size += static_cast<std::uint64_t>(written);
    }
}

void CScratchFile::Read(std::uint64_t offset, void* data, std::size_t size) const {
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        errno = 0;
        const ssize_t read = pread(static_cast<int>(m_handle), at, size, static_cast<off_t>(offset));
        if (read < 0 && errno == EINTR) continue;
        // Zero means the end was reached too early: with 10 bytes stored, 4 bytes from offset 8
        // yield 2, then 0 at offset 10, and the read fails.
        if (read <= 0) {
            if (read == 0) errno = EIO;
            Fail("read");
        }
        at += read;
        size -= static_cast<std::size_t>(read);
        offset += static_cast<std::uint64_t>(read);
    }
}
#endif

}  // namespace tsimport::sys

#include "tsimport/sys/Output.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "tsimport/sys/System.h"

namespace tsimport {

namespace fs = std::filesystem;

std::string ErrorText(int error) { return std::generic_category().message(error); }

namespace {

// Beside the destination, hidden, with the destination's extension (libraries that write a path
// may go by it), and with the process id, so that two runs do not meet.
fs::path TemporaryBeside(const fs::path& path) {
    std::string name(1, '.');
    name += sys::PathToUtf8(path.stem());
    name += ".tsimport-";
    name += std::to_string(sys::ProcessId());
    name += sys::PathToUtf8(path.extension());
    return path.parent_path() / sys::PathFromUtf8(name);
}

void RemoveQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// A folder of files (Shapefiles) cannot be renamed over a folder that is not empty: the old one is
// moved aside, and removed only once the new one is in its place (or put back if that fails).
bool ReplaceOutput(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (!fs::is_directory(from, error) || !fs::is_directory(to, error)) return sys::ReplaceFile(from, to);
    fs::path aside = from;
    aside += ".old";
    fs::rename(to, aside, error);
    if (!error) {
        fs::rename(from, to, error);
        if (!error) {
            RemoveQuietly(aside);
            return true;
        }
        std::error_code ignored;
        fs::rename(aside, to, ignored);
    }
    errno = error.value();
    return false;
}

}  // namespace

COutput::COutput(const std::string& destination, bool asStream)
    : m_destination(destination == "-" ? std::string() : destination) {
    if (m_destination.empty()) {
        if (asStream) m_stream = std::make_unique<CFileStream>(stdout);
        return;
    }
    m_path = sys::PathFromUtf8(m_destination);
    // A device or a pipe (/dev/null, a FIFO) is written as it is: there is nothing to replace.
    std::error_code error;
    const auto status = fs::status(m_path, error);
    m_inPlace = !error && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
    m_temporary = m_inPlace ? m_path : TemporaryBeside(m_path);
    if (!asStream) return;
    errno = 0;
    m_file = sys::OpenFile(m_temporary, "w");
    if (m_file == nullptr) Fail(errno);
    m_stream = std::make_unique<CFileStream>(m_file);
}

COutput::~COutput() {
    if (m_committed || m_destination.empty()) return;
    if (m_file != nullptr) std::fclose(m_file);
    if (!m_inPlace) RemoveQuietly(m_temporary);
}

void COutput::Fail(int error) {
    const std::string what = m_destination.empty() ? "standard output" : m_destination;
    throw CError(ExitStatus::Usage, "cannot write " + what + ": " + ErrorText(error != 0 ? error : EIO));
}

void COutput::Commit() {
    if (m_stream) {
        m_stream->flush();
        if (m_stream->Error() != 0) Fail(m_stream->Error());
    }
    if (m_destination.empty()) {
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) Fail(errno);
        m_committed = true;
        return;
    }
    if (m_file != nullptr) {
        std::FILE* file = m_file;
        m_file = nullptr;
        errno = 0;
        if (std::fclose(file) != 0) Fail(errno);
    }
    errno = 0;
    if (!m_inPlace && !ReplaceOutput(m_temporary, m_path)) Fail(errno);
    m_committed = true;
}

CStandardInputCopy::CStandardInputCopy() {
    std::error_code error;
    const fs::path directory = fs::temp_directory_path(error);
    m_path =
        (error ? fs::path(".") : directory) / ("tsimport-stdin-" + std::to_string(sys::ProcessId()) + ".txt");
    errno = 0;
    std::FILE* file = sys::OpenFile(m_path, "w");
    if (file == nullptr)
        throw CError(ExitStatus::Usage,
                     "cannot copy standard input to " + sys::PathToUtf8(m_path) + ": " + ErrorText(errno));
    sys::SetBinary(stdin);
    char buffer[64 * 1024];
    bool ok = true;
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, stdin)) {
        if (std::fwrite(buffer, 1, read, file) != read) {
            ok = false;
            break;
        }
    }
    const int reason = errno;
    ok = ok && !std::ferror(stdin);
    if (std::fclose(file) != 0) ok = false;
    if (!ok) {
        RemoveQuietly(m_path);
        throw CError(ExitStatus::Usage, "cannot copy standard input to " + sys::PathToUtf8(m_path) + ": " +
                                            ErrorText(reason != 0 ? reason : EIO));
    }
}

CStandardInputCopy::~CStandardInputCopy() { RemoveQuietly(m_path); }

}  // namespace tsimport

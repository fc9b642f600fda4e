#include "tsimport/sys/Output.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>

#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

namespace tsimport {

namespace fs = std::filesystem;

std::string ErrorText(int error) { return std::generic_category().message(error); }

namespace {

// Files that describe a Shapefile beside its .shp and that a new set may not have: an old one left
// beside the new .shp would describe it wrongly (a coordinate system it does not have).
constexpr std::array<const char*, 5> kSidecars = {".prj", ".cpg", ".qix", ".sbn", ".sbx"};

// Copies what `in` holds to `out`; 0, or the errno of the failure.
int Copy(std::FILE* in, std::FILE* out) {
    char buffer[64 * 1024];
    errno = 0;
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, in)) {
        if (std::fwrite(buffer, 1, read, out) != read) return errno != 0 ? errno : EIO;
    }
    return std::ferror(in) ? (errno != 0 ? errno : EIO) : 0;
}

}  // namespace

COutput::COutput(const std::string& destination, OutputKind kind)
    : m_destination(destination == "-" ? std::string() : destination), m_kind(kind) {
    if (m_destination.empty()) {
        if (kind == OutputKind::Stream) m_stream = std::make_unique<CFileStream>(stdout);
        return;
    }
    m_path = sys::PathFromUtf8(m_destination);
    std::error_code error;
    const auto status = fs::status(m_path, error);
    // A device or a pipe (/dev/null, a FIFO) is written as it is: there is nothing to replace.
    m_device = !error && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
    if (kind == OutputKind::Folder && fs::exists(status) && !fs::is_directory(status)) {
        Fail("it is no folder (this format writes a folder of layer files)");
    }
    if (kind == OutputKind::Folder &&
        !fs::exists(m_path.parent_path().empty() ? "." : m_path.parent_path(), error)) {
        Fail(ENOENT);
    }
    try {
        if (kind == OutputKind::Stream) {
            if (m_device) {
                errno = 0;
                m_file = sys::OpenFile(m_path, "w");
                if (m_file == nullptr) Fail(errno);
                m_stream = std::make_unique<CFileStream>(m_file);
                return;
            }
            m_replacement.emplace(m_path, m_destination);
            m_stream = std::make_unique<CFileStream>(m_replacement->Stream());
            return;
        }
        // A link to a file stays a link: the library writes the file it ends at.
        if (kind == OutputKind::File && !m_device) m_path = sys::FinalTarget(m_path);
        // A library makes the output in a folder of this run, which nobody else can have prepared;
        // for a device, in the system's folder for temporary files, and it is copied over.
        const fs::path beside = m_device ? fs::temp_directory_path() / m_path.filename() : m_path;
        m_temporary.emplace(sys::CTemporary::Folder(beside));
        m_made = m_temporary->Path() / m_path.filename();
    } catch (const std::system_error& e) {
        Fail(e.code().value());
    }
}

COutput::~COutput() {
    if (m_file != nullptr) std::fclose(m_file);
    // The temporary file or folder goes with m_replacement or m_temporary.
}

void COutput::Fail(int error) const { Fail(ErrorText(error != 0 ? error : EIO)); }

void COutput::Fail(const std::string& reason) const {
    const std::string what = m_destination.empty() ? "standard output" : m_destination;
    throw CError(ExitStatus::Usage, "cannot write " + what + ": " + reason);
}

void COutput::CommitStream() {
    if (m_stream) {
        m_stream->flush();
        if (m_stream->Error() != 0) Fail(m_stream->Error());
    }
    if (m_destination.empty()) {
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) Fail(errno);
        return;
    }
    if (m_file != nullptr) {
        errno = 0;
        const int closed = std::fclose(std::exchange(m_file, nullptr));
        if (closed != 0) Fail(errno);
        return;
    }
    m_replacement->Commit();
}

void COutput::FilterOnTerminal(CFileStreamBuf::TextFilter filter) {
    std::FILE* file = m_destination.empty() ? stdout : m_file;
    if (m_stream != nullptr && file != nullptr && sys::IsTerminal(file)) m_stream->Filter(filter);
}

void COutput::Commit() {
    if (m_kind == OutputKind::Stream || m_destination.empty()) {
        CommitStream();
    } else if (m_device) {
        CopyToDevice();
    } else if (m_kind == OutputKind::File) {
        MoveFilesInto(m_temporary->Path(), m_path.parent_path());
    } else {
        std::error_code error;
        if (!fs::exists(m_path, error)) {
            // A new folder: the whole of it in one step.
            for (const fs::path& name : FilesMade(m_made)) {
                if (!sys::SettleFile(m_made / name, {})) Fail(sys::LastErrorText());
            }
            if (!sys::MoveIntoPlace(m_made, m_path)) Fail(sys::LastErrorText());
        } else {
            MoveFilesInto(m_made, m_path);
        }
    }
    m_committed = true;
}

// Moves every file that the library made into `folder`, each over the file of its name there, if
// any; nothing else in the folder is touched, save the sidecars of a Shapefile replaced here that
// the new one does not have.
void COutput::MoveFilesInto(const fs::path& from, const fs::path& folder) const {
    const fs::path into = folder.empty() ? fs::path(".") : folder;
    const std::set<fs::path> moved = FilesMade(from);
    std::error_code error;
    for (const fs::path& name : moved) {
        if (name.extension() != ".shp") continue;
        for (const char* sidecar : kSidecars) {
            const fs::path stale = fs::path(name).replace_extension(sidecar);
            if (!moved.contains(stale)) fs::remove(into / stale, error);
        }
    }
    for (const fs::path& name : moved) {
        if (!sys::SettleFile(from / name, into / name) || !sys::MoveIntoPlace(from / name, into / name)) {
            Fail(sys::LastErrorText());
        }
    }
}

std::set<fs::path> COutput::FilesMade(const fs::path& folder) const {
    std::set<fs::path> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error)) names.insert(entry.path().filename());
    }
    if (error) Fail(error.value());
    return names;
}

void COutput::CopyToDevice() const {
    std::error_code error;
    if (fs::is_directory(m_made, error)) Fail("it is no folder (this format writes a folder of layer files)");
    std::FILE* in = sys::OpenFile(m_made, "r");
    if (in == nullptr) Fail(errno);
    errno = 0;
    std::FILE* out = sys::OpenFile(m_path, "w");
    if (out == nullptr) {
        const int reason = errno;
        std::fclose(in);
        Fail(reason);
    }
    int reason = Copy(in, out);
    std::fclose(in);
    errno = 0;
    if (std::fclose(out) != 0 && reason == 0) reason = errno != 0 ? errno : EIO;
    if (reason != 0) Fail(reason);
}

CStandardInputCopy::CStandardInputCopy() {
    std::error_code error;
    const fs::path directory = fs::temp_directory_path(error);
    try {
        m_copy.emplace(sys::CTemporary::File((error ? fs::path(".") : directory) / "tsimport-stdin.txt"));
    } catch (const std::system_error& e) {
        throw CError(ExitStatus::Usage,
                     "cannot copy standard input to a temporary file: " + e.code().message());
    }
    sys::SetBinary(stdin);
    int reason = Copy(stdin, m_copy->Stream());
    if (reason == EINTR && sys::InterruptRequested()) {
        throw CError(ExitStatus::NotCompleted, "interrupted while reading standard input");
    }
    errno = 0;
    if (!m_copy->Close() && reason == 0) reason = errno != 0 ? errno : EIO;
    if (reason != 0) {
        throw CError(ExitStatus::Usage, "cannot copy standard input to " + sys::PathToUtf8(m_copy->Path()) +
                                            ": " + ErrorText(reason));
    }
}

}  // namespace tsimport

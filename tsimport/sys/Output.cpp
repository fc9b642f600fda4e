#include "tsimport/sys/Output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "tsimport/sys/Replacement.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

namespace tsimport {

namespace fs = std::filesystem;

void COutput::Fail(int error) const { Fail(sys::ErrorText(error)); }

void COutput::Fail(const std::string& reason) const {
    const std::string what = m_destination.empty() ? "standard output" : m_destination;
    throw CError(ExitStatus::Usage, "cannot write " + what + ": " + reason);
}

namespace {

// Copies what `in` holds to `out`; 0, or the errno of the failure.
int Copy(std::FILE* in, std::FILE* out) {
    char buffer[64 * 1024];
    errno = 0;
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, in)) {
        if (std::fwrite(buffer, 1, read, out) != read) return errno != 0 ? errno : EIO;
    }
    return std::ferror(in) ? (errno != 0 ? errno : EIO) : 0;
}

// The names of the regular files in `folder`.
std::set<fs::path> FilesIn(const fs::path& folder, std::error_code& error) {
    std::set<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error)) names.insert(entry.path().filename());
    }
    return names;
}

// Whether `name` is an old sidecar of a set in `made` that lacks it: a file to remove, not keep.
bool IsStaleSidecar(const fs::path& name, const std::set<fs::path>& made,
                    std::span<const std::string_view> sidecars) {
    if (made.contains(name)) return false;
    const std::string extension = name.extension().string();
    if (std::find(sidecars.begin(), sidecars.end(), extension) == sidecars.end()) return false;
    return std::any_of(made.begin(), made.end(), [&](const fs::path& file) {
        return file.stem() == name.stem() &&
               std::find(sidecars.begin(), sidecars.end(), file.extension().string()) == sidecars.end();
    });
}

// Bytes: to standard output, to a device in place, or to a file replaced on Commit.
class CStreamOutput final : public COutput {
  public:
    explicit CStreamOutput(std::string destination) : COutput(std::move(destination)) {
        if (m_destination.empty()) {
            m_stream = std::make_unique<CFileStream>(stdout);
            return;
        }
        const fs::path path = sys::PathFromUtf8(m_destination);
        if (sys::IsDevice(path)) {
            errno = 0;
            m_file.reset(sys::OpenFile(path, "w"));
            if (!m_file) Fail(errno);
            m_stream = std::make_unique<CFileStream>(m_file.get());
            return;
        }
        m_replacement.emplace(path, m_destination);
        m_stream = std::make_unique<CFileStream>(m_replacement->Stream());
    }

    std::ostream* Stream() override { return m_stream.get(); }

    void FilterOnTerminal(CFileStreamBuf::TextFilter filter) override {
        std::FILE* file = m_destination.empty() ? stdout : m_file.get();
        if (file != nullptr && sys::IsTerminal(file)) m_stream->Filter(filter);
    }

    void Commit() override {
        m_stream->flush();
        if (m_stream->Error() != 0) Fail(m_stream->Error());
        errno = 0;
        if (m_destination.empty()) {
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) Fail(errno);
        } else if (m_file) {
            if (std::fclose(m_file.release()) != 0) Fail(errno);
        } else {
            m_replacement->Commit();
        }
    }

  private:
    sys::CFile m_file;                               // a device written in place
    std::optional<sys::CReplacement> m_replacement;  // a file written beside its place
    std::unique_ptr<CFileStream> m_stream;
};

// A file (and its sidecars) that a library makes in a folder of this run beside the destination;
// for a device, in the system's folder for temporary files, and copied over.
class CLibraryFileOutput final : public COutput {
  public:
    CLibraryFileOutput(std::string destination, std::span<const std::string_view> sidecars)
        : COutput(std::move(destination)), m_sidecars(sidecars) {
        m_path = sys::PathFromUtf8(m_destination);
        m_device = sys::IsDevice(m_path);
        try {
            // A link to a file stays a link: the library writes the file it ends at.
            if (!m_device) m_path = sys::FinalTarget(m_path);
            // A device's own name (NUL) would be the device again in any folder on Windows.
            const fs::path name = m_device ? fs::path("output") : m_path.filename();
            const fs::path beside = m_device ? fs::temp_directory_path() / name : m_path;
            m_temporary.emplace(sys::CTemporary::Folder(beside));
            m_made = m_temporary->Path() / name;
        } catch (const std::system_error& e) {
            Fail(e.code().value());
        }
    }

    void Commit() override {
        if (m_device) {
            CopyToDevice();
            return;
        }
        const fs::path folder = m_path.parent_path().empty() ? fs::path(".") : m_path.parent_path();
        std::error_code error;
        const std::set<fs::path> made = FilesIn(m_temporary->Path(), error);
        if (error) Fail(error.value());
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const fs::path name = entry.path().filename();
            if (IsStaleSidecar(name, made, m_sidecars)) fs::remove(entry.path(), error);
        }
        for (const fs::path& name : made) {
            const fs::path from = m_temporary->Path() / name;
            if (!sys::SettleFile(from, folder / name)) Fail(sys::LastErrorText());
            if (!sys::MoveIntoPlace(from, folder / name)) Fail(sys::ReplaceFailureText(folder / name));
        }
    }

  private:
    void CopyToDevice() const {
        std::error_code error;
        if (fs::is_directory(m_made, error))
            Fail("it is no folder (this format writes a folder of layer files)");
        const sys::CFile in(sys::OpenFile(m_made, "r"));
        if (!in) Fail(errno);
        errno = 0;
        sys::CFile out(sys::OpenFile(m_path, "w"));
        if (!out) Fail(errno);
        int reason = Copy(in.get(), out.get());
        errno = 0;
        if (std::fclose(out.release()) != 0 && reason == 0) reason = errno != 0 ? errno : EIO;
        if (reason != 0) Fail(reason);
    }

    std::span<const std::string_view> m_sidecars;
    fs::path m_path;
    bool m_device = false;
    std::optional<sys::CTemporary> m_temporary;
};

// A folder of layer files. The new folder is made beside the old one, given (as links to the same
// files) whatever else the old one holds, and swapped with it in one step; the old one then goes.
// Runs writing one folder at once take turns for the swap.
class CFolderOutput final : public COutput {
  public:
    CFolderOutput(std::string destination, std::span<const std::string_view> sidecars)
        : COutput(std::move(destination)), m_sidecars(sidecars) {
        fs::path path = sys::PathFromUtf8(m_destination);
        std::error_code error;
        const auto status = fs::status(path, error);
        if (sys::IsDevice(path) || (fs::exists(status) && !fs::is_directory(status))) {
            Fail("it is no folder (this format writes a folder of layer files)");
        }
        if (!fs::exists(path.parent_path().empty() ? "." : path.parent_path(), error)) Fail(ENOENT);
        try {
            // A link to a folder stays a link: the folder it ends at is the one replaced.
            m_path = sys::FinalTarget(path);
            m_temporary.emplace(sys::CTemporary::Folder(m_path));
            m_made = m_temporary->Path() / m_path.filename();
        } catch (const std::system_error& e) {
            Fail(e.code().value());
        }
    }

    void Commit() override {
        std::error_code error;
        const std::set<fs::path> made = FilesIn(m_made, error);
        if (error) Fail(error.value());
        for (const fs::path& name : made) {
            if (!sys::SettleFile(m_made / name, m_path / name)) Fail(sys::LastErrorText());
        }
        const fs::path parent = m_path.parent_path().empty() ? fs::path(".") : m_path.parent_path();
        std::optional<sys::CFolderLock> turn;
        try {
            turn.emplace(parent, std::chrono::seconds(30));
        } catch (const std::system_error& e) {
            Fail(e.code().value());
        }
        if (!fs::exists(m_path, error)) {
            // A new folder: the whole of it in one step.
            if (!sys::MoveIntoPlace(m_made, m_path)) Fail(sys::LastErrorText());
            return;
        }
        if (!Swap(made)) MoveFilesInto(made);
    }

  private:
    // Puts the new folder in the old one's place, with the old one's other files; false when this
    // file system cannot, and nothing changed.
    bool Swap(const std::set<fs::path>& made) {
        std::error_code error;
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(m_path, error)) {
            const fs::path name = entry.path().filename();
            const bool folder = entry.is_directory(error) && !entry.is_symlink(error);
            if (folder && made.contains(name)) Fail(sys::PathToUtf8(name) + " is a folder there");
            if (made.contains(name) || IsStaleSidecar(name, made, m_sidecars)) continue;
            if (folder) {
                folders.push_back(name);
                continue;
            }
            fs::create_hard_link(entry.path(), m_made / name, error);
            if (error) return false;
        }
        if (error) return false;
        fs::permissions(m_made, fs::status(m_path, error).permissions(), error);
        // Folders cannot be linked: they move across just before the swap.
        std::vector<fs::path> moved;
        for (const fs::path& name : folders) {
            if (!sys::MoveIntoPlace(m_path / name, m_made / name)) break;
            moved.push_back(name);
        }
        if (moved.size() != folders.size() || !sys::ExchangeFolders(m_made, m_path)) {
            for (const fs::path& name : moved) sys::MoveIntoPlace(m_made / name, m_path / name);
            for (const auto& entry : fs::directory_iterator(m_made, error)) {
                if (!made.contains(entry.path().filename())) fs::remove(entry.path(), error);
            }
            return false;
        }
        // m_made is the old folder now: what appeared in it meanwhile moves across, the rest goes.
        for (const auto& entry : fs::directory_iterator(m_made, error)) {
            const fs::path name = entry.path().filename();
            if (!fs::exists(fs::symlink_status(m_path / name, error)) &&
                !IsStaleSidecar(name, made, m_sidecars)) {
                sys::MoveIntoPlace(entry.path(), m_path / name);
            }
        }
        return true;  // the temporary folder goes, and the old folder with it
    }

    // Where the folder cannot be swapped: each file moved over its namesake, one at a time.
    void MoveFilesInto(const std::set<fs::path>& made) const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_path, error)) {
            if (IsStaleSidecar(entry.path().filename(), made, m_sidecars)) fs::remove(entry.path(), error);
        }
        for (const fs::path& name : made) {
            if (!sys::MoveIntoPlace(m_made / name, m_path / name))
                Fail(sys::ReplaceFailureText(m_path / name));
        }
    }

    std::span<const std::string_view> m_sidecars;
    fs::path m_path;
    std::optional<sys::CTemporary> m_temporary;
};

}  // namespace

std::unique_ptr<COutput> OpenOutput(const std::string& destination, OutputKind kind,
                                    std::span<const std::string_view> sidecars) {
    std::string name = destination == "-" ? std::string() : destination;
    if (name.empty() || kind == OutputKind::Stream) return std::make_unique<CStreamOutput>(std::move(name));
    if (kind == OutputKind::File) return std::make_unique<CLibraryFileOutput>(std::move(name), sidecars);
    return std::make_unique<CFolderOutput>(std::move(name), sidecars);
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
                                            ": " + sys::ErrorText(reason));
    }
}

}  // namespace tsimport

#pragma once
// Where tsimport's output goes: standard output, or what the user named, which is replaced only
// when everything succeeded. A file is written as sys/Replacement.h replaces one; a library makes
// its file or folder under a new name beside the destination (sys/TemporaryFile.h). Commit moves
// it into place; without Commit (a failure, an exception) it is removed and the destination stays
// as it was. A folder output (a set of layer files)
// replaces only the files of its own layers in an existing folder and never removes anything else.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>

#include "tsimport/sys/Error.h"
#include "tsimport/sys/FileStream.h"
#include "tsimport/sys/Replacement.h"
#include "tsimport/sys/TemporaryFile.h"

namespace tsimport {

enum class OutputKind {
    Stream,  // bytes, written through Stream()
    File,    // a file (or a file and its sidecars) that a library makes at TemporaryPath()
    Folder,  // a folder of layer files that a library makes at TemporaryPath()
};

class COutput {
  public:
    // `destination` is a file name in UTF-8, or "" or "-" for standard output.
    COutput(const std::string& destination, OutputKind kind);
    ~COutput();
    COutput(const COutput&) = delete;
    COutput& operator=(const COutput&) = delete;

    // Null when a library makes the output.
    std::ostream* Stream() { return m_stream.get(); }
    // Where a library makes the output: a name that does not exist yet, in a folder of this run.
    const std::filesystem::path& TemporaryPath() const { return m_made; }

    // Bytes for a terminal (standard output or a device that is one) go through `filter`, which
    // shows their control characters as escapes, so that a survey's text cannot command it.
    void FilterOnTerminal(CFileStreamBuf::TextFilter filter);

    // Flushes, checks and closes the output and puts it in place; throws CError (status 2).
    void Commit();

  private:
    [[noreturn]] void Fail(int error) const;
    [[noreturn]] void Fail(const std::string& reason) const;
    void CommitStream();
    void CopyToDevice() const;
    // The names of the files a library made in `folder`.
    std::set<std::filesystem::path> FilesMade(const std::filesystem::path& folder) const;
    void MoveFilesInto(const std::filesystem::path& from, const std::filesystem::path& folder) const;

    std::string m_destination;  // empty for standard output
    OutputKind m_kind;
    std::filesystem::path m_path;
    bool m_device = false;                           // a device or pipe: written as it is, never replaced
    std::optional<sys::CReplacement> m_replacement;  // a file written here
    std::optional<sys::CTemporary> m_temporary;      // a folder where a library writes
    std::filesystem::path m_made;
    std::FILE* m_file = nullptr;  // a device written in place
    std::unique_ptr<CFileStream> m_stream;
    bool m_committed = false;
};

// Standard input copied to a temporary file, for the plug-in to read by name; removed when the
// object goes, or when tsimport is interrupted.
class CStandardInputCopy {
  public:
    CStandardInputCopy();

    const std::filesystem::path& Path() const { return m_copy->Path(); }

  private:
    std::optional<sys::CTemporary> m_copy;
};

// The system's text for an errno value.
std::string ErrorText(int error);

}  // namespace tsimport

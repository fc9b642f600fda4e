#pragma once
// Where tsimport's output goes: standard output, or what the user named, which is replaced only
// when everything succeeded. Each kind of output is a small sink of its own (OpenOutput picks it):
// bytes to a stream, written as sys/Replacement.h replaces a file; a file (with its sidecars) that a
// library makes under a new name beside the destination (sys/TemporaryFile.h); a folder of layer
// files that a library makes beside the folder it replaces. Commit moves the output into place;
// without Commit (a failure, an exception) it is removed and the destination stays as it was.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tsimport/sys/Error.h"
#include "tsimport/sys/FileStream.h"
#include "tsimport/sys/TemporaryFile.h"

namespace tsimport {

enum class OutputKind {
    Stream,  // bytes, written through Stream()
    File,    // a file (or a file and its sidecars) that a library makes at TemporaryPath()
    Folder,  // a folder of layer files that a library makes at TemporaryPath()
};

class COutput {
  public:
    virtual ~COutput() = default;
    COutput(const COutput&) = delete;
    COutput& operator=(const COutput&) = delete;

    // Null when a library makes the output.
    virtual std::ostream* Stream() { return nullptr; }
    // Where a library makes the output: a name that does not exist yet, in a folder of this run;
    // empty for a stream.
    const std::filesystem::path& TemporaryPath() const { return m_made; }

    // Bytes for a terminal (standard output or a device that is one) go through `filter`, which
    // shows their control characters as escapes, so that a survey's text cannot command it.
    virtual void FilterOnTerminal(CFileStreamBuf::TextFilter /*filter*/) {}

    // Flushes, checks and closes the output and puts it in place; throws CError (status 2).
    virtual void Commit() = 0;

  protected:
    explicit COutput(std::string destination) : m_destination(std::move(destination)) {}
    [[noreturn]] void Fail(int error) const;
    [[noreturn]] void Fail(const std::string& reason) const;

    std::string m_destination;     // empty for standard output
    std::filesystem::path m_made;  // where a library makes it
};

// The output for `destination`, a file name in UTF-8, or "" or "-" for standard output. A file that
// a library makes may have `sidecars` beside it (extensions, as ".dbf"): an old one that the new
// set lacks would describe it wrongly, and goes when the new set is put in place. A folder output
// is made whole beside the folder, with what else the folder holds, and swapped in: a reader and
// a concurrent run see the old folder or the new. Throws CError (status 2).
std::unique_ptr<COutput> OpenOutput(const std::string& destination, OutputKind kind,
                                    std::span<const std::string_view> sidecars = {});

// Standard input copied to a temporary file, for the plug-in to read by name; removed when the
// object goes, or when tsimport is interrupted.
class CStandardInputCopy {
  public:
    CStandardInputCopy();

    const std::filesystem::path& Path() const { return m_copy->Path(); }

  private:
    std::optional<sys::CTemporary> m_copy;
};

}  // namespace tsimport

#pragma once
// The files of a run, one after the other, as the module is handed them: for each the name the
// module opens (the user's file, or with --encoding utf-8 a copy in the ANSI code page) and the
// bytes that tsimport reads again afterwards.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WideChar.h"
#include "tsimport/sys/Encoding.h"
#include "tsimport/sys/TemporaryFile.h"

namespace tsimport {

// A file to import: how the user named it, and the name the module opens for it (standard
// input's copy for "-").
struct FileToImport {
    std::string shown;
    platform::WString opened;
};

class CFileList {
  public:
    CFileList(std::vector<FileToImport> files, bool fromUtf8)
        : m_files(std::move(files)), m_fromUtf8(fromUtf8) {}

    bool AtEnd() const { return m_current.index >= m_files.size(); }
    std::size_t Index() const { return m_current.index; }
    const FileToImport& File() const { return m_files[m_current.index]; }
    // The name the module opens for the current file.
    const platform::WString& Opened() const { return m_current.opened; }
    // What the module reads of it, for tsimport to read again; empty for a pipe or a device,
    // which give their bytes once, and for a name the system cannot take.
    const std::filesystem::path& Source() const { return m_current.source; }
    // How the user's file was read for its copy, if it has one: its Ctrl-Z is not in the copy.
    const std::optional<sys::LinesRead>& CopiedFrom() const { return m_current.copiedFrom; }

    // Makes file `index` the current one (past the last: the end), with its copy made if it needs
    // one. The problem when its text cannot be handed over; throws std::runtime_error when the copy
    // cannot be written.
    std::optional<sys::EncodingProblem> Select(std::size_t index);

  private:
    struct Current {
        std::size_t index = 0;
        platform::WString opened;
        std::filesystem::path source;
        std::unique_ptr<sys::CTemporary> copy;
        std::optional<sys::LinesRead> copiedFrom;
    };

    std::vector<FileToImport> m_files;
    bool m_fromUtf8 = false;
    Current m_current;
};

}  // namespace tsimport

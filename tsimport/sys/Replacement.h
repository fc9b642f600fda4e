#pragma once
// The one way tsimport replaces a file of the user's (an -o file, the settings file): the new
// content is written under a new name beside the file (sys/TemporaryFile.h), with the file's
// permissions and owner, put on disk, and renamed over it in one step. A crash, a failure or an
// interrupt leaves the old file whole and no temporary file; writers that replace the same file at
// once each land whole, in some order. A symbolic link stays a link: the file it ends at is the
// one replaced.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tsimport/sys/TemporaryFile.h"

namespace tsimport::sys {

// The file that writing to `path` changes: `path` itself, or the file its chain of symbolic links
// ends at (which need not exist yet). Throws std::system_error when the chain cannot be followed.
std::filesystem::path FinalTarget(const std::filesystem::path& path);

class CReplacement {
  public:
    // A new file for `destination`; `name` is how messages call it ("settings file PATH", or the
    // name the user gave). Throws CError (status 2) when it cannot be made.
    CReplacement(const std::filesystem::path& destination, std::string name);

    // Where the new content goes.
    std::FILE* Stream() const { return m_temporary.Stream(); }
    // The file that Commit replaces.
    const std::filesystem::path& Target() const { return m_target; }

    // Puts what was written on disk and moves it over the target; throws CError (status 2), and
    // the target stays as it was.
    void Commit();
    // Throws the CError of this file with `reason`.
    [[noreturn]] void Fail(const std::string& reason) const;

  private:
    std::filesystem::path m_target;
    std::string m_name;
    CTemporary m_temporary;
};

}  // namespace tsimport::sys

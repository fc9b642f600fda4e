#pragma once
// Real files under a GDAL file system of our own, which remembers every write, seek, flush,
// truncation, rename and close that failed or came up short. Some drivers (Shapefile's) go on after
// such a failure without a word, leaving a record with empty attributes behind: through these files
// the writer sees each failure, stops calling the driver, and leaves the damaged dataset unclosed.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tsimport::gdal {

class CCheckedFiles {
  public:
    // The files in `folder` (its own or beside), which must not be a file system root's.
    explicit CCheckedFiles(const std::filesystem::path& folder);
    ~CCheckedFiles();
    CCheckedFiles(const CCheckedFiles&) = delete;
    CCheckedFiles& operator=(const CCheckedFiles&) = delete;

    // The name under which GDAL reaches `path` on disk through these files.
    std::string Name(const std::filesystem::path& path) const;
    // The file on disk that a name from Name stands for; any other name as it is.
    std::filesystem::path PathOf(const std::string& name) const;

    // Whether a call failed; cheap enough to ask after every feature.
    bool Failed() const;
    // The first failure, as "cannot write points.dbf: No space left on device"; empty when none.
    std::string FirstFailure() const;

    struct State;

  private:
    std::shared_ptr<State> m_state;  // shared with the files still open, which may outlive this
    unsigned m_number = 0;           // in the list of live sets
};

}  // namespace tsimport::gdal

#pragma once
// Where tsimport's output goes: standard output, or a file that is replaced only when everything
// succeeded. A file is written under a temporary name beside it and renamed over it by Commit;
// without Commit (a failure, an exception) the temporary file is removed and the file stays as
// it was.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "tsimport/sys/Error.h"
#include "tsimport/sys/FileStream.h"

namespace tsimport {

class COutput {
  public:
    // `destination` is a file name in UTF-8, or "" or "-" for standard output. With `asStream`,
    // the output is opened as a stream; otherwise the writer creates TemporaryPath itself.
    COutput(const std::string& destination, bool asStream);
    ~COutput();
    COutput(const COutput&) = delete;
    COutput& operator=(const COutput&) = delete;

    bool ToStandardOutput() const { return m_destination.empty(); }
    // Null when the writer creates the file itself.
    std::ostream* Stream() { return m_stream.get(); }
    const std::filesystem::path& TemporaryPath() const { return m_temporary; }

    // Flushes, checks and closes the output and puts the file in place; throws CError.
    void Commit();

  private:
    [[noreturn]] void Fail(int error);

    std::string m_destination;  // empty for standard output
    std::filesystem::path m_path;
    std::filesystem::path m_temporary;
    bool m_inPlace = false;  // a device or pipe, written directly
    std::FILE* m_file = nullptr;
    std::unique_ptr<CFileStream> m_stream;
    bool m_committed = false;
};

// Standard input copied to a temporary file, for the plug-in to read by name; removed when the
// object goes.
class CStandardInputCopy {
  public:
    CStandardInputCopy();
    ~CStandardInputCopy();
    CStandardInputCopy(const CStandardInputCopy&) = delete;
    CStandardInputCopy& operator=(const CStandardInputCopy&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// The system's text for an errno value.
std::string ErrorText(int error);

}  // namespace tsimport

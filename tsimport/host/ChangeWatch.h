#pragma once
// Tells the user when a file changed while it was imported (truncated, or still being written by a
// download): what the plug-in read may then be neither the old content nor the new. The file's
// size and modification time are taken when the target hears of it, before the plug-in opens it,
// and again once the plug-in has gone on to the next file or returned.
#include <optional>

#include "tsimport/host/SurveyTarget.h"
#include "tsimport/sys/System.h"

namespace tsimport {

inline constexpr const char* kFileChangedMessage =
    "the file changed while it was imported; the result may be incomplete";

class CChangeWatch final : public IImportObserver {
  public:
    // Passes everything on to `inner`, which also hears of the files that changed, as errors.
    explicit CChangeWatch(IImportObserver& inner) : m_inner(inner) {}

    void FileStarted(const FileInfo& file) override;
    void ErrorReported(const FileInfo& file, const FileError& error) override {
        m_inner.ErrorReported(file, error);
    }
    void ProgressChanged(const FileInfo& file, float percent) override {
        m_inner.ProgressChanged(file, percent);
    }
    void WarningReported(const FileInfo& file, const FileWarning& warning) override {
        m_inner.WarningReported(file, warning);
    }
    void FileSummed(const FileInfo& file, const FileCounts& counts) override {
        m_inner.FileSummed(file, counts);
    }

    // Checks the file imported last; call it once the import has returned.
    void Finish();

  private:
    IImportObserver& m_inner;
    std::optional<FileInfo> m_file;
    std::optional<sys::FileStamp> m_before;
};

}  // namespace tsimport

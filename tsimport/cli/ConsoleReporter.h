#pragma once
// Keeps the user informed on standard error: every error as FILE:LINE: MESSAGE, and a progress
// bar while a file imports when standard error is a terminal.
#include <cstdio>
#include <string>

#include "tsimport/host/SurveyTarget.h"

namespace tsimport {

class CConsoleReporter final : public IImportObserver {
  public:
    CConsoleReporter(std::FILE* stream, bool progressBar) : m_stream(stream), m_progressBar(progressBar) {}
    ~CConsoleReporter() { ClearBar(); }

    void FileStarted(const FileInfo& file) override;
    void ErrorReported(const FileInfo& file, const FileError& error) override;
    void ProgressChanged(const FileInfo& file, float percent) override;

    bool AnyError() const { return m_anyError; }
    // Removes the bar, so that what follows starts on a clean line.
    void ClearBar();

  private:
    std::FILE* m_stream;
    bool m_progressBar;
    bool m_barShown = false;
    int m_shownPercent = -1;
    bool m_anyError = false;
};

// The line an error is shown as, without its line end: FILE:LINE: MESSAGE, followed by what the
// error left unread.
std::string FormatError(const FileInfo& file, const FileError& error);

}  // namespace tsimport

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
    void WarningReported(const FileInfo& file, const FileWarning& warning) override;
    void FileSummed(const FileInfo& file, const FileCounts& counts) override;

    // A word about the work, not an error of the file: one line without its end.
    void Note(const std::string& line);
    // What was asked cannot be done for a file (an adjustment of a traverse that does not close):
    // one line without its end; the run fails as for an error.
    void Refusal(const std::string& line);
    // A warning of tsimport's own about a file (a check beyond its tolerance): one line without its
    // end; --strict fails the run for it.
    void Warned(const std::string& line);

    bool AnyError() const { return m_anyError; }
    bool AnyWarning() const { return m_anyWarning; }
    // Ends the message of every error that stopped a pass with a hint that --keep-going exists.
    void HintKeepGoing() { m_hintKeepGoing = true; }
    // Removes the bar, so that what follows starts on a clean line.
    void ClearBar();

  private:
    std::FILE* m_stream;
    bool m_progressBar;
    bool m_barShown = false;
    int m_shownPercent = -1;
    bool m_anyError = false;
    bool m_anyWarning = false;
    bool m_hintKeepGoing = false;
};

// The line an error is shown as, without its line end: FILE:LINE: MESSAGE, followed by what the
// error left unread.
std::string FormatError(const FileInfo& file, const FileError& error);
// FILE:LINE: MESSAGE, or FILE: MESSAGE.
std::string FormatWarning(const FileInfo& file, const FileWarning& warning);
// FILE: 3 errors, 12 warnings, and how to see the warnings not shown.
std::string FormatSummary(const FileInfo& file, const FileCounts& counts);

}  // namespace tsimport

/*
 * Turns the events of an import into lines of text on one stream, with a progress bar redrawn in
 * place on the last line. The free functions build the text, and the members write it and flush.
 * Each member that writes a line calls ClearBar first, so no message lands behind a half-drawn
 * bar. The error and warning flags are set here and never reset, so they add up over all files of
 * a run.
 */
#include "tsimport/cli/ConsoleReporter.h"

#include <algorithm>
#include <cmath>

#include "platform/Utf8.h"
#include "tsimport/survey/SafeText.h"
#include "tsimport/sys/Console.h"

namespace tsimport {

namespace {
constexpr int kBarWidth = 30;
constexpr std::size_t kNameWidth = 40;

// Keeps the end of a long name: it is the part that tells files apart.
std::string ShortName(const std::string& fileName) {
    const std::string name = ForTerminal(fileName);
    if (name.size() <= kNameWidth) return name;
    // Keeps the last 37 bytes, which with the dots make 40: a name of 50 bytes is cut at byte 13.
    // The loop then moves past continuation bytes, so the cut never splits a character.
    std::size_t start = name.size() - (kNameWidth - 3);
    while (start < name.size() && platform::IsUtf8Continuation(name[start])) ++start;
    return "..." + name.substr(start);
}
}  // namespace

std::string FormatError(const FileInfo& file, const FileError& error) {
    // Names and messages are shown with their control characters escaped: they go to a terminal.
    std::string text = ForTerminal(file.name) + ":";
    if (error.line) text += std::to_string(*error.line) + ":";
    text += " " + ForTerminal(error.message);
    if (const std::string_view lost = RecordsNotRead(error); !lost.empty()) (text += "; ") += lost;
    return text;
}

std::string FormatWarning(const FileInfo& file, const FileWarning& warning) {
    // Left unescaped here, unlike in FormatError: WarningReported passes the whole line through
    // ForTerminal.
    std::string text = file.name + ":";
    if (warning.line) text += std::to_string(*warning.line) + ":";
    return text + " " + warning.message;
}

std::string FormatSummary(const FileInfo& file, const FileCounts& counts) {
    const auto count = [](std::size_t n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    std::string text =
        file.name + ": " + count(counts.errors, "error") + ", " + count(counts.warnings, "warning");
    if (counts.warningsNotShown > 0) {
        text += " (" + std::to_string(counts.warningsNotShown) +
                " not shown above; --format json lists them all)";
    }
    return text;
}

void CConsoleReporter::WarningReported(const FileInfo& file, const FileWarning& warning) {
    // Set before the test below, so a warning that is not shown still counts for AnyWarning.
    m_anyWarning = true;
    if (!warning.shown) return;
    ClearBar();
    sys::Write(m_stream, ForTerminal(FormatWarning(file, warning)) + "\n");
    std::fflush(m_stream);
}

void CConsoleReporter::FileSummed(const FileInfo& file, const FileCounts& counts) {
    ClearBar();
    sys::Write(m_stream, ForTerminal(FormatSummary(file, counts)) + "\n");
    std::fflush(m_stream);
}

void CConsoleReporter::FileStarted(const FileInfo& /*file*/) {
    ClearBar();
    m_shownPercent = -1;
}

void CConsoleReporter::ErrorReported(const FileInfo& file, const FileError& error) {
    m_anyError = true;
    ClearBar();
    std::string text = FormatError(file, error);
    if (m_hintKeepGoing && error.pass && !error.keptGoing) text += " (--keep-going reads past it)";
    sys::Write(m_stream, text + "\n");
    std::fflush(m_stream);
}

void CConsoleReporter::Note(const std::string& line) {
    ClearBar();
    sys::Write(m_stream, ForTerminal(line) + "\n");
    std::fflush(m_stream);
}

void CConsoleReporter::Warned(const std::string& line) {
    m_anyWarning = true;
    Note(line);
}

void CConsoleReporter::Refusal(const std::string& line) {
    m_anyError = true;
    Note(line);
}

void CConsoleReporter::ProgressChanged(const FileInfo& file, float percent) {
    // Converting a NaN or an infinity to int is undefined, so both are dropped before the cast.
    if (!m_progressBar || !std::isfinite(percent)) return;
    const int whole = std::clamp(static_cast<int>(percent), 0, 100);
    if (whole == m_shownPercent && m_barShown) return;  // redraw only when the figure changes
    m_shownPercent = whole;
    // Integer division rounds down: 50 fills 15 cells, 99 fills 29, and only 100 fills all 30.
    const int filled = whole * kBarWidth / 100;
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
    char figure[16];
    std::snprintf(figure, sizeof figure, "%3d%%", whole);
    std::string line(1, '\r');
    line += ShortName(file.name) + " [" + bar + "] " + figure;
    sys::Write(m_stream, line);
    std::fflush(m_stream);
    m_barShown = true;
}

void CConsoleReporter::ClearBar() {
    if (!m_barShown) return;
    // The widest bar is 40 for the name, 30 cells and 8 for brackets, spaces and figure, 78 in
    // all. Of these 80 characters the outer two become carriage returns, leaving 78 blanks and the
    // cursor back at the start.
    std::string blank(kNameWidth + kBarWidth + 10, ' ');
    blank.front() = blank.back() = '\r';
    sys::Write(m_stream, blank);
    std::fflush(m_stream);
    m_barShown = false;
}

}  // namespace tsimport

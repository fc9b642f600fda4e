#include "tsimport/cli/ConsoleReporter.h"

#include <algorithm>
#include <cmath>

namespace tsimport {

namespace {
constexpr int kBarWidth = 30;
constexpr std::size_t kNameWidth = 40;

// Keeps the end of a long name: it is the part that tells files apart.
std::string ShortName(const std::string& name) {
    if (name.size() <= kNameWidth) return name;
    std::size_t start = name.size() - (kNameWidth - 3);
    while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) ++start;
    return "..." + name.substr(start);
}
}  // namespace

std::string FormatError(const FileInfo& file, const FileError& error) {
    std::string text = file.name + ":";
    if (error.line) text += std::to_string(*error.line) + ":";
    text += " " + error.message;
    // The module stops a pass at its first error: say what the rest of the pass would have read.
    if (error.pass) {
        text += *error.pass == ImportPass::First
                    ? "; header, meteo and point records after this line were not read"
                    : "; station and observation records after this line were not read";
    }
    return text;
}

void CConsoleReporter::FileStarted(const FileInfo& /*file*/) {
    ClearBar();
    m_shownPercent = -1;
}

void CConsoleReporter::ErrorReported(const FileInfo& file, const FileError& error) {
    m_anyError = true;
    ClearBar();
    std::fprintf(m_stream, "%s\n", FormatError(file, error).c_str());
    std::fflush(m_stream);
}

void CConsoleReporter::ProgressChanged(const FileInfo& file, float percent) {
    if (!m_progressBar || !std::isfinite(percent)) return;
    const int whole = std::clamp(static_cast<int>(percent), 0, 100);
    if (whole == m_shownPercent && m_barShown) return;  // redraw only when the figure changes
    m_shownPercent = whole;
    const int filled = whole * kBarWidth / 100;
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
    std::fprintf(m_stream, "\r%s [%s] %3d%%", ShortName(file.name).c_str(), bar.c_str(), whole);
    std::fflush(m_stream);
    m_barShown = true;
}

void CConsoleReporter::ClearBar() {
    if (!m_barShown) return;
    std::fprintf(m_stream, "\r%*s\r", static_cast<int>(kNameWidth + kBarWidth + 8), "");
    std::fflush(m_stream);
    m_barShown = false;
}

}  // namespace tsimport

#include "tsimport/host/KeepGoing.h"

#include <algorithm>

#include "tsimport/host/LineScan.h"

namespace tsimport {

namespace {
constexpr std::int64_t kWholePass = INT64_MAX;
}  // namespace

void CKeepGoing::SetCurrentLine(std::int32_t index) {
    // Each pass starts at the first line again.
    if (index == 0 && m_reading.anyLine) m_reading.pass = ImportPass::Second;
    if (index < 0 && !m_reading.anyLine) m_reading.gaveUpUnread = true;
    if (index >= 0) m_reading.anyLine = true;
    m_reading.line = index;
}

void CKeepGoing::MarkGave() {
    if (m_reading.line < 0) return;
    m_lastGave = m_reading.line;
    const auto line = static_cast<std::size_t>(m_reading.line);
    // A line makes several calls, and the lines come in order: each grows the list once, by doubling.
    if (line >= m_gave.size()) m_gave.resize(std::max(line + 1, 2 * m_gave.size()));
    m_gave[line] = true;
}

bool CKeepGoing::Delivers() const {
    if (!m_on) return true;
    if (m_reading.pass == ImportPass::First) return m_reading.line > m_delivered[0];
    // Stations wait until every point is in: a writer takes all points before the first station.
    if (m_reading.error[0] && !m_stopped) return false;
    return m_reading.line > m_delivered[1];
}

bool CKeepGoing::TellsWholeFileError() const {
    return !m_on || m_stopped || (!m_reading.error[0] && !m_reading.error[1]);
}

std::optional<FileError> CKeepGoing::Mistake(std::string text, std::size_t errors) {
    const bool second = m_reading.pass == ImportPass::Second;
    // After a first pass cut short, the second reads with what the first did not: its mistakes
    // may be none, and are found again once the first pass is whole.
    if (second && m_reading.error[0] && !m_stopped) return std::nullopt;
    m_reading.error[second ? 1 : 0] = m_reading.line;
    FileError error{m_reading.line + 1, std::move(text), m_reading.pass, !m_stopped};
    if (errors + 1 >= kMostMistakes && !m_stopped) {
        m_stopped = true;
        error.keptGoing = false;  // the module's pass ended here, as without --keep-going
    }
    return error;
}

std::optional<std::filesystem::path> CKeepGoing::AnotherReading(const std::filesystem::path& source) {
    if (!m_on || m_stopped || (!m_reading.error[0] && !m_reading.error[1])) return std::nullopt;
    for (const auto& line : m_reading.error) {
        if (line) m_blank.insert(std::upper_bound(m_blank.begin(), m_blank.end(), *line), *line);
    }
    m_delivered[0] = m_reading.error[0].value_or(kWholePass);
    if (!m_reading.error[0]) m_delivered[1] = m_reading.error[1].value_or(kWholePass);
    m_copy.reset();
    m_copy = NewCopy("the copy to read past the mistakes");
    WriteWithBlankLines(source, *m_copy, m_blank);
    ++m_readings;
    m_reading = {};
    return m_copy->Path();
}

}  // namespace tsimport

#pragma once
// --keep-going: the module ends each pass at its first mistake, so the file is read again with the
// lines that failed left empty (line numbers stay the file's), once more per mistake at most, and
// of each reading only the records that the readings before did not give go on to the survey.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tsimport/survey/Survey.h"
#include "tsimport/sys/TemporaryFile.h"

namespace tsimport {

// After this many mistakes in one file, --keep-going gives up on it.
inline constexpr std::size_t kMostMistakes = 100;

// The readings of one file: what each read and where it failed. Without --keep-going there is one
// reading, and every record goes on.
class CKeepGoing {
  public:
    CKeepGoing() = default;
    explicit CKeepGoing(bool on) : m_on(on) {}

    bool On() const { return m_on; }
    // How many readings came before this one.
    std::size_t Readings() const { return m_readings; }
    bool Stopped() const { return m_stopped; }

    // What the module reads now.
    void SetCurrentLine(std::int32_t index);
    void Progressed() { m_reading.progressed = true; }
    bool AnyRead() const { return m_reading.anyLine || m_reading.progressed; }
    // The module turned to the whole file before its first line: it failed on the file as such
    // (its memory ran out) rather than finding it could not open it.
    bool GaveUpUnread() const { return m_reading.gaveUpUnread; }
    std::int64_t Line() const { return m_reading.line; }

    // The current line made a call or an error; the lines that did, for the checks afterwards. A
    // line makes several calls: only its first is marked.
    void Gave() {
        if (m_reading.line != m_lastGave) MarkGave();
    }
    const std::vector<bool>& GaveLines() const { return m_gave; }
    // True when the current line's records go on to the survey (no reading gave them before).
    bool Delivers() const;
    // True when an error about the whole file is told now, not by a reading that follows.
    bool TellsWholeFileError() const;
    // A mistake on the current line, `errors` being the file's errors so far: the error to report,
    // none when a later reading finds it again.
    std::optional<FileError> Mistake(std::string text, std::size_t errors);

    // After a reading that found mistakes: the copy for another reading of `source`, with the lines
    // that failed left empty; none when there is nothing more to read. Throws std::runtime_error when
    // the copy cannot be made.
    std::optional<std::filesystem::path> AnotherReading(const std::filesystem::path& source);

  private:
    void MarkGave();

    struct Reading {
        bool anyLine = false;
        bool progressed = false;
        bool gaveUpUnread = false;
        ImportPass pass = ImportPass::First;
        std::int64_t line = -1;
        std::optional<std::int64_t> error[2];  // the line that ended each pass
    };

    bool m_on = false;
    std::size_t m_readings = 0;
    Reading m_reading;
    std::vector<std::uint64_t> m_blank;      // lines left empty in the copies, sorted
    std::int64_t m_delivered[2] = {-1, -1};  // the last line of each pass whose records went on
    std::vector<bool> m_gave;                // lines that made a call or an error
    std::int64_t m_lastGave = -1;            // the line marked last, or -1
    bool m_stopped = false;                  // kMostMistakes reached
    std::unique_ptr<sys::CTemporary> m_copy;
};

}  // namespace tsimport

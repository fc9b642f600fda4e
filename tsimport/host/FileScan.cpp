/*
 * Reads a file's bytes once more and turns what it finds into warnings for the user. The pass
 * itself only gathers: bytes that cut a line short, signs of UTF-8, the first usable 03NM header
 * and the keys that are no record. The warnings are built after it, in a fixed order of kinds,
 * because several need a count or a verdict over the whole file.
 */
#include "tsimport/host/FileScan.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tsimport/host/LineScan.h"
#include "tsimport/sys/Encoding.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/TextLines.h"

namespace tsimport {

namespace {

constexpr std::size_t kNotRecordsShown = 10;

// The first line holding a byte that cuts what the module reads, and how many lines do.
struct ByteSeen {
    std::optional<std::uint64_t> line;  // zero-based
    std::size_t column = 0;             // zero-based, in bytes
    std::size_t lines = 0;

    void Line(std::uint64_t index, std::size_t position) {
        // npos means the byte is not on this line, so a find result can be passed in as it is.
        if (position == std::string_view::npos) return;
        if (!line) {
            line = index;
            column = position;
        }
        ++lines;
    }
    std::optional<FileWarning> Warning(std::string_view what) const {
        if (!line) return std::nullopt;
        std::string message(what);
        // `what` must hold an @, since replace throws on npos. Position 4 becomes "column 5", and
        // with `lines` at 3 the text ends in "(and on 2 more lines)".
        message.replace(message.find('@'), 1, "column " + std::to_string(column + 1));
        if (lines > 1)
            message += " (and on " + std::to_string(lines - 1) + (lines > 2 ? " more lines)" : " more line)");
        return FileWarning{static_cast<std::int64_t>(*line + 1), WarningKind::Unread, std::move(message)};
    }
};

// A CR that some other byte follows on the line: the module ends lines at LF alone.
std::size_t LoneCr(std::string_view line) {
    const std::size_t cr = line.find('\r');
    // A CR as the last byte is taken for half of a CR LF and does not count.
    return cr != std::string_view::npos && cr + 1 < line.size() ? cr : std::string_view::npos;
}

// A line of ASCII without a NUL or a CR, as nearly every line is, has nothing for the checks of
// its bytes: told in one pass, eight bytes at a time.
bool PlainLine(std::string_view line) {
    constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101, kHighs = 0x8080'8080'8080'8080;
    // Non-zero exactly when some byte is 0: subtracting 1 borrows into that byte's high bit, and
    // ~word drops bytes whose high bit was set before. XOR with a word of CRs turns each CR into
    // 0, so the same test finds it.
    const auto anyZero = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
    std::size_t i = 0;
    for (std::uint64_t word = 0; i + sizeof word <= line.size(); i += sizeof word) {
        std::memcpy(&word, line.data() + i, sizeof word);
        if (((word & kHighs) | anyZero(word) | anyZero(word ^ (kOnes * '\r'))) != 0) return false;
    }
    for (; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte >= 0x80 || byte == 0 || byte == '\r') return false;
    }
    return true;
}

}  // namespace

FileScan ScanFile(const std::filesystem::path& source, const std::vector<bool>& gave,
                  const ScanOptions& options) {
    FileScan scan;
    CUtf8Detector utf8;
    std::optional<std::uint64_t> headerLine;
    std::string digits;
    ByteSeen nul, cr;
    std::vector<std::pair<std::uint64_t, std::string>> notRecords;
    const sys::LinesRead read = sys::ForEachLine(source, [&](std::uint64_t index, std::string_view line) {
        if (!PlainLine(line)) {
            if (options.checkEncoding) utf8.Line(index, line);
            nul.Line(index, line.find('\0'));
            cr.Line(index, LoneCr(line));
        }
        // `gave` may be shorter than the file; lines past its end gave nothing.
        if (index < gave.size() && gave[index]) return;
        const auto key = KeyOf(line);
        if (!key) return;
        if (key->first == "03NM") {
            // The first 03NM line with a second field wins; one without leaves the place to a
            // later line.
            if (!headerLine && key->second) {
                headerLine = index + 1;
                digits = *key->second;
            }
            return;
        }
        // The key is a view into the line, so its text is copied for use after the pass.
        if (!IsRecordKey(key->first)) notRecords.emplace_back(index + 1, ShownKey(key->first));
    });
    // Fewer warnings for a file read in part would be a quiet lie about the rest.
    if (!read) throw std::runtime_error("cannot read the file again for its checks: " + read.Reason());
    auto& warnings = scan.warnings;
    if (const sys::LinesRead& text = options.copiedFrom.value_or(read); text.ctrlZLine) {
        warnings.push_back({static_cast<std::int64_t>(*text.ctrlZLine + 1), WarningKind::Unread,
                            "a Ctrl-Z byte (0x1A) at column " + std::to_string(text.ctrlZColumn + 1) +
                                " ends the text: nothing after it was read"});
    }
    if (auto w = nul.Warning("a NUL byte (0x00) at @ ends the line: the rest of it was not read")) {
        warnings.push_back(std::move(*w));
    }
    if (auto w = cr.Warning("a CR byte (0x0D) at @ ends a line without a LF: the lines that end so are read "
                            "as one with the next")) {
        warnings.push_back(std::move(*w));
    }
    // With checkEncoding off the detector was fed no line and answers none. Its line number is
    // already one-based.
    if (const auto line = utf8.Utf8Line()) {
        warnings.push_back({static_cast<std::int64_t>(*line), WarningKind::Encoding,
                            "the file is UTF-8 text, read in " + sys::AnsiCodePageName() +
                                ": its letters come out wrong from this line on; --encoding utf-8 reads it "
                                "right"});
    }
    // Worked out even without a header, from empty `digits`.
    scan.pluginPressure = PluginPressureUnit(digits, options.settings);
    if (headerLine) {
        scan.units = CheckUnits(*headerLine, digits, options.settings);
        for (const UnitDisagreement& unit : scan.units) warnings.push_back(unit.warning);
    }
    // Lines past the tenth still get a warning, but with the flag false: i runs from 0, so 0 to 9
    // give true.
    for (std::size_t i = 0; i < notRecords.size(); ++i) {
        warnings.push_back({static_cast<std::int64_t>(notRecords[i].first), WarningKind::NotARecord,
                            "not a record (key \"" + notRecords[i].second + "\"); skipped",
                            i < kNotRecordsShown});
    }
    return scan;
}

}  // namespace tsimport

#include "tsimport/host/LineScan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "platform/TextFile.h"
#include "platform/Utf8.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

namespace tsimport {

namespace fs = std::filesystem;

namespace {

std::string ErrnoText() { return sys::ErrorText(errno); }

std::string_view TrimWhite(std::string_view text) {
    while (!text.empty() && IsWhiteByte(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && IsWhiteByte(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The next blank-separated field from `position` on; runs of blanks separate like one.
std::optional<std::string_view> NextBlankField(std::string_view line, std::size_t& position) {
    while (position < line.size() && line[position] == ' ') ++position;
    if (position >= line.size()) return std::nullopt;
    const std::size_t end = std::min(line.find(' ', position), line.size());
    const std::string_view field = line.substr(position, end - position);
    position = end;
    return field;
}

}  // namespace

std::optional<LineKey> KeyOf(std::string_view line) {
    line = line.substr(0, std::min(line.find('\0'), line.size()));  // the module stops at a NUL
    const auto first = std::find_if(line.begin(), line.end(),
                                    [](char c) { return !IsWhiteByte(static_cast<unsigned char>(c)); });
    if (first == line.end()) return std::nullopt;
    if (*first == '0') {
        std::size_t position = 0;
        LineKey key{*NextBlankField(line, position), std::nullopt};
        key.second = NextBlankField(line, position);
        return key;
    }
    return LineKey{TrimWhite(line.substr(0, std::min(line.find(','), line.size()))), std::nullopt};
}

bool GivesNothingByDesign(std::string_view key) {
    return key == "01NM" || key == "02NM" || key == "03NM" || key == "04NM" || key == "05NM" || key == "F";
}

bool IsRecordKey(std::string_view key) {
    return GivesNothingByDesign(key) || key == "A" || key == "B" || key == "C" || key == "D" || key == "E";
}

std::string ShownKey(std::string_view key) {
    constexpr std::size_t kLongest = 20;
    platform::WString wide;
    platform::DecodeAnsiLine(key, wide);
    const bool cut = wide.size() > kLongest;
    if (cut) wide.resize(kLongest);
    std::string shown;
    for (const platform::WChar c : wide) {
        if (c == u'\t') {
            shown += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
            shown += escaped;
        } else if (c == u'"' || c == u'\\') {
            shown += '\\';
            shown += static_cast<char>(c);
        } else {
            shown += platform::ToUtf8(platform::WStringView(&c, 1));
        }
    }
    return cut ? shown + "..." : shown;
}

void CUtf8Detector::Line(std::uint64_t index, std::string_view line) {
    if (!m_valid) return;
    if (index == 0 && line.starts_with(platform::kUtf8ByteOrderMark)) {
        m_byteOrderMark = true;
        m_firstNonAscii = 0;
        line.remove_prefix(platform::kUtf8ByteOrderMark.size());
    }
    for (std::size_t i = 0; i < line.size();) {
        // Eight bytes at a time while they are ASCII, as nearly every line of a survey is.
        if (std::uint64_t word = 0; i + sizeof word <= line.size()) {
            std::memcpy(&word, line.data() + i, sizeof word);
            if ((word & 0x8080'8080'8080'8080) == 0) {
                i += sizeof word;
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = platform::DecodeUtf8(line.substr(i)).length;
        if (length == 0) {
            m_valid = false;
            return;
        }
        if (!m_firstNonAscii) m_firstNonAscii = index;
        i += length;
    }
}

std::optional<std::uint64_t> CUtf8Detector::Utf8Line() const {
    if (!m_firstNonAscii || (!m_valid && !m_byteOrderMark)) return std::nullopt;
    return *m_firstNonAscii + 1;
}

std::unique_ptr<sys::CTemporary> NewCopy(const std::string& what) {
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (error) folder = ".";
    try {
        return std::make_unique<sys::CTemporary>(sys::CTemporary::File(folder / "tsimport-copy.txt"));
    } catch (const std::system_error& e) {
        throw std::runtime_error("cannot make " + what + " in " + sys::PathToUtf8(folder) + ": " +
                                 e.code().message());
    }
}

void CloseCopy(sys::CTemporary& copy, const std::string& what) {
    errno = 0;
    if (!copy.Close())
        throw std::runtime_error("cannot write " + what + " " + sys::PathToUtf8(copy.Path()) + ": " +
                                 ErrnoText());
}

void WriteWithBlankLines(const fs::path& from, sys::CTemporary& to, const std::vector<std::uint64_t>& blank) {
    std::FILE* out = to.Stream();
    auto next = blank.begin();
    int writeError = 0;
    const sys::LinesRead read = sys::ForEachLine(from, [&](std::uint64_t index, std::string_view line) {
        if (writeError != 0) return;
        while (next != blank.end() && *next < index) ++next;
        if (next != blank.end() && *next == index) line = {};
        // An empty view may have no data at all, which fwrite must not be given.
        if ((!line.empty() && std::fwrite(line.data(), 1, line.size(), out) != line.size()) ||
            std::fputc('\n', out) == EOF)
            writeError = errno != 0 ? errno : EIO;
    });
    if (!read) throw std::runtime_error("cannot read the file again: " + read.Reason());
    if (writeError != 0 || std::fflush(out) != 0) {
        if (writeError == 0) writeError = errno != 0 ? errno : EIO;
        throw std::runtime_error("cannot write the copy " + sys::PathToUtf8(to.Path()) + ": " +
                                 sys::ErrorText(writeError));
    }
    CloseCopy(to, "the copy");
}

}  // namespace tsimport

#pragma once
// A survey file's lines as the module reads them, in bytes: tsimport reads a file itself only to
// tell its user what the module cannot (a line with no record on it, the units the file declares,
// its encoding), and to hand the module a copy. Nothing here reads a record's values.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tsimport/sys/TemporaryFile.h"
#include "tsimport/sys/TextLines.h"

namespace tsimport {

// Byte 0xA0 is the ANSI code page's no-break space, which the module counts as white space.
constexpr bool IsWhiteByte(unsigned char byte) {
    return byte == ' ' || (byte >= 0x09 && byte <= 0x0D) || byte == 0xA0;
}

// The first fields of a line as the module splits it: empty for a blank line. `first` is the
// record key; `second` the field after it (only for the blank-separated header records).
struct LineKey {
    std::string_view first;
    std::optional<std::string_view> second;
};
std::optional<LineKey> KeyOf(std::string_view line);

// True for the header records, which give the host nothing, and for "F", which the module reads
// without giving anything either.
bool GivesNothingByDesign(std::string_view key);
// True for the keys of a record of either pass.
bool IsRecordKey(std::string_view key);

// The key as the user sees it in a message: decoded from the ANSI code page, control characters
// escaped, cut at 20 characters.
std::string ShownKey(std::string_view key);

// Where a file's text stops being ASCII, when all of it is UTF-8 (or it begins with a UTF-8 byte
// order mark): the one-based line, or none.
class CUtf8Detector {
  public:
    void Line(std::uint64_t index, std::string_view line);
    // The line to name in the warning; none when the file is ASCII or no UTF-8.
    std::optional<std::uint64_t> Utf8Line() const;

  private:
    bool m_valid = true;
    bool m_byteOrderMark = false;
    std::optional<std::uint64_t> m_firstNonAscii;
};

// A new file in the temporary folder for a copy that the module reads (`what` names it in
// messages), open for writing. It is written through the stream that made it, never opened again
// by name: a name in a shared folder may point elsewhere by then. Throws std::runtime_error.
std::unique_ptr<sys::CTemporary> NewCopy(const std::string& what);
// Closes a copy written through its stream; throws std::runtime_error when its data may be lost.
void CloseCopy(sys::CTemporary& copy, const std::string& what);

// Writes the lines of `from` to the new copy `to`, each with a LF, with the lines of `blank`
// (sorted indices) left empty, so that the module reads the rest with the same line numbers, and
// closes it. Throws std::runtime_error, with the system's reason, when either file fails.
void WriteWithBlankLines(const std::filesystem::path& from, sys::CTemporary& to,
                         const std::vector<std::uint64_t>& blank);

}  // namespace tsimport

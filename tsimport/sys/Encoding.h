#pragma once
// Handing the module a file saved as UTF-8: the module reads every file in the ANSI code page, so
// tsimport gives it a copy in that code page, and refuses to when a character would be lost.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "tsimport/sys/TextLines.h"

namespace tsimport::sys {

// The module decodes in the ANSI code page of the thread that calls it, and the instrument writes
// code page 1251. On Windows the calling thread takes a locale whose ANSI code page is 1251, so that
// a file reads the same on an English, a Russian or any other Windows; elsewhere the module's own
// decoding is 1251 already. Call it on the thread that imports, before anything is decoded.
void UseInstrumentCodePage();

// The code page the module reads files in, as messages name it: "code page 1251".
std::string AnsiCodePageName();

// Where and why a UTF-8 file cannot be handed over: one-based line and column (in characters).
struct EncodingProblem {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string message;
};

// Writes the lines of the UTF-8 file `from` (a byte order mark left out) to `to`, a new file open
// for writing, in the ANSI code page, line for line. Returns the first character that the code
// page cannot hold or the first bytes that are no UTF-8; nothing when the copy is whole. Throws
// std::runtime_error, with the system's reason, when `from` cannot be read or `to` written.
// `read`, when given, is told how `from` was read (where a Ctrl-Z ended its text).
std::optional<EncodingProblem> WriteAnsiCopy(const std::filesystem::path& from, std::FILE* to,
                                             LinesRead* read = nullptr);

}  // namespace tsimport::sys

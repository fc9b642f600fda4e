#pragma once
// Reading a survey file's lines as the module does, and why a file cannot be read.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tsimport::sys {

// How a file's lines were read: to its end, or not.
struct LinesRead {
    int error = 0;  // errno of the open or read that failed; 0 when the text was read to its end
    // Where a Ctrl-Z byte ended the text while bytes followed it: the zero-based line and column.
    std::optional<std::uint64_t> ctrlZLine;
    std::uint64_t ctrlZColumn = 0;

    explicit operator bool() const { return error == 0; }
    // The system's words for the error.
    std::string Reason() const;
};

// Calls `line` with each line's zero-based index and bytes, as the module's text mode gives them:
// lines end at LF, a CR right before the LF is dropped, nothing from a Ctrl-Z byte on is read.
LinesRead ForEachLine(const std::filesystem::path& path,
                      const std::function<void(std::uint64_t index, std::string_view line)>& line);

// The system's reason why `path` cannot be opened for reading ("No such file or directory", "Is a
// directory", "Permission denied"), in the system's language on Windows; empty when it can be.
std::string WhyCannotRead(const std::filesystem::path& path);

}  // namespace tsimport::sys

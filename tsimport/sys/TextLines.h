#pragma once
// Reading a survey file's lines as the module does, and why a file cannot be read.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tsimport::sys {

// Calls `line` with each line's zero-based index and bytes, as the module's text mode gives them:
// lines end at LF, a CR right before the LF is dropped, nothing from a Ctrl-Z byte on is read.
// False when the file cannot be read.
bool ForEachLine(const std::filesystem::path& path,
                 const std::function<void(std::uint64_t index, std::string_view line)>& line);

// The system's reason why `path` cannot be opened for reading ("No such file or directory", "Is a
// directory", "Permission denied"), in the system's language on Windows; empty when it can be.
std::string WhyCannotRead(const std::filesystem::path& path);

}  // namespace tsimport::sys

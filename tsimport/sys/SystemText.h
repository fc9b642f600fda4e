#pragma once
// The system's own words for a failure, and paths the system takes at any length.
#include <filesystem>
#include <string>

namespace tsimport::sys {

// Why the calling thread's last system call failed, in the system's words and language: the
// message of GetLastError on Windows (errno's when the call left none), of errno elsewhere.
std::string LastErrorText();
// Why moving a new file over `target` failed, as LastErrorText says it; where the file is open in
// another program that does not let it be replaced (a table in a spreadsheet program), that is
// said too, with the program's name where the system can tell it, and what to do.
std::string ReplaceFailureText(const std::filesystem::path& target);
// The system's words for the errno value `error`; 0, from a call that failed without saying why,
// reads as EIO.
std::string ErrorText(int error);

// `path` as the system's file calls take it at any length: on Windows a path too long for the old
// limit becomes absolute with \\?\ in front, which no layer in between shortens or rewrites.
// Elsewhere, and for shorter paths, the path as it is.
std::filesystem::path ForSystemCalls(const std::filesystem::path& path);

}  // namespace tsimport::sys

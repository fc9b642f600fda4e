#pragma once
// The system's own words for a failure, and paths the system takes at any length.
#include <filesystem>
#include <string>

namespace tsimport::sys {

// Why the calling thread's last system call failed, in the system's words and language: the
// message of GetLastError on Windows (errno's when the call left none), of errno elsewhere.
std::string LastErrorText();
// The system's words for the errno value `error`; 0, from a call that failed without saying why,
// reads as EIO.
std::string ErrorText(int error);

// `path` as the system's file calls take it at any length: on Windows a path too long for the old
// limit becomes absolute with \\?\ in front, which no layer in between shortens or rewrites.
// Elsewhere, and for shorter paths, the path as it is.
std::filesystem::path ForSystemCalls(const std::filesystem::path& path);

}  // namespace tsimport::sys

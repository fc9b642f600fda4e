#pragma once
// Everything in which Linux and Windows differ, kept in one place: the command line, the terminal,
// file names and replacing files. Loading the module is platform::CModule.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsimport::sys {

std::filesystem::path ExecutableDirectory();
// Where the user's settings live ($XDG_CONFIG_HOME or ~/.config; %APPDATA% on Windows).
std::optional<std::filesystem::path> UserConfigDirectory();

// The command-line arguments as UTF-8, whatever the system's code page.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
// Standard output and error take bytes unchanged ("\n" stays "\n") and show UTF-8.
void PrepareStandardStreams();
bool IsTerminal(std::FILE* stream);
// Makes `stream` pass bytes unchanged (no CR LF translation on Windows).
void SetBinary(std::FILE* stream);
// The file version recorded in the module's version resource; none where modules carry none.
std::optional<std::string> ModuleFileVersion(const std::filesystem::path& path);

std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);

// Opens a file with a C `mode`; always binary, so bytes are written as given.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);
// Flushes `file` and asks the system to put its data on disk.
bool FlushToDisk(std::FILE* file);
// Moves `from` over `to` in one step, replacing `to` if it exists.
bool ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to);
int ProcessId();

// From now on Ctrl-C (and SIGTERM where there is one) only sets a flag that InterruptRequested
// reads, so that the work can stop where it is safe to and clean up.
void CatchInterrupts();
bool InterruptRequested();

}  // namespace tsimport::sys

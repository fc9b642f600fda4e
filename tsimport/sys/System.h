#pragma once
// Everything in which Linux and Windows differ, kept in one place: the command line, the terminal,
// file names and replacing files. Loading the module is platform::CModule.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsimport::sys {

std::filesystem::path ExecutableDirectory();
// The module tsimport loads unless told otherwise: next to it, as in the build tree and the
// Windows package, or where the install puts it relative to tsimport's own folder.
std::filesystem::path DefaultModulePath();
// What to do when the module is not at DefaultModulePath(): where it must be, and on Windows that
// the zip file it came in must be unpacked whole first (run from inside the zip, tsimport.exe is
// alone in a temporary folder).
std::string MissingModuleAdvice();
// Where the module file `fileName` is, found the same way: beside tsimport, else where the install
// puts modules.
std::filesystem::path InstalledModulePath(const char* fileName);
// Where the user's settings live ($XDG_CONFIG_HOME or ~/.config; %APPDATA% on Windows).
std::optional<std::filesystem::path> UserConfigDirectory();

// The command-line arguments as UTF-8, whatever the system's code page.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
// File arguments with `*` and `?` in their last part replaced by the names that match, sorted, as
// Windows console programs do; a pattern that matches nothing stays as it is. Elsewhere the shell
// has done this already and the arguments come back unchanged.
std::vector<std::string> ExpandWildcards(const std::vector<std::string>& arguments);
// Standard output and error take bytes unchanged ("\n" stays "\n"); the console's code page is
// left as the user set it (sys::Write shows text on a console).
void PrepareStandardStreams();
bool IsTerminal(std::FILE* stream);
// Makes `stream` pass bytes unchanged (no CR LF translation on Windows).
void SetBinary(std::FILE* stream);
// The file version recorded in the module's version resource; none where modules carry none.
std::optional<std::string> ModuleFileVersion(const std::filesystem::path& path);

std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);

// Whether `path` names a device or a pipe (/dev/null, a FIFO; NUL, CON, \\.\NUL on Windows), which is
// written as it is: there is no file to replace, and no folder to put a new one in beside it.
bool IsDevice(const std::filesystem::path& path);
// Opens a file with a C `mode`; always binary, so bytes are written as given.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);
// An open file that is closed when it goes, for one whose close cannot lose data (read, or
// flushed and checked before).
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using CFile = std::unique_ptr<std::FILE, FileCloser>;
// Writes a file whole: opens `path` with the C `mode`, lets `write` put its content (false when a
// write failed), then flushes and closes it. 0, or the errno of the first failure (EIO for one that
// left none).
int WriteFile(const std::filesystem::path& path, const char* mode,
              const std::function<bool(std::FILE*)>& write);
// Gives the new `file` the permissions (and, where allowed, the owner) of the file at `original`,
// if there is one; called before anything is written to it. False when that failed.
bool TakePermissions(std::FILE* file, const std::filesystem::path& original);
// Flushes `file` and asks the system to put its data on disk.
bool FlushToDisk(std::FILE* file);
// Readies `made`, a file that a library wrote and closed, to replace `original` as a file written
// with the two calls above would: with the permissions of `original` if there is one, and on disk.
bool SettleFile(const std::filesystem::path& made, const std::filesystem::path& original);
// Moves `from` over `to` in one step, replacing `to` if it exists.
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);
// Swaps the folders `a` and `b` in one step, so that anyone looking sees one or the other (Linux).
// Where the system has no such step (Windows), `b` is renamed aside, `a` put in its place and the
// old one renamed to `a`: for that moment `b` is missing. False with errno set when it failed; the
// two are then as they were.
bool ExchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b);
int ProcessId();
// What tells a file's content changed without reading it: its size and modification time.
struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    bool operator==(const FileStamp&) const = default;
};
// None when the file cannot be looked at (it does not exist, or the name is none the system takes)
// or is no regular file.
std::optional<FileStamp> StampOf(const std::filesystem::path& path);

// From now on Ctrl-C (and SIGTERM where there is one) only sets a flag that InterruptRequested
// reads, so that the work can stop where it is safe to and clean up.
void CatchInterrupts();
bool InterruptRequested();
// How many interrupts came.
int Interrupts();

}  // namespace tsimport::sys

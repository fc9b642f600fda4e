#include "tsimport/sys/SystemText.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <restartmanager.h>

#include <vector>

#include "platform/Utf8.h"
#endif

namespace tsimport::sys {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// The shortest full path that the old limit (MAX_PATH, less room for a file in a folder) refuses.
constexpr std::size_t kLongPath = 248;

std::string MessageOf(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    LocalFree(buffer);
    // A message ends with a full stop and a line end; here it ends a line of ours.
    while (!text.empty() &&
           (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) return "system error " + std::to_string(code);
    return platform::ToUtf8(platform::WStringView(text.data(), text.size()));
}

}  // namespace

std::string LastErrorText() {
    const DWORD code = GetLastError();
    if (code == ERROR_SUCCESS) return ErrorText(errno);
    return MessageOf(code);
}

namespace {

// The names of the programs that have `file` open, as the system's Restart Manager knows them
// ("Microsoft Excel"), joined for a sentence; empty when it cannot tell.
std::string ProgramsHolding(const fs::path& file) {
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (RmStartSession(&session, 0, key) != ERROR_SUCCESS) return {};
    struct CSession {
        DWORD handle;
        ~CSession() { RmEndSession(handle); }
    } const ending{session};
    std::error_code error;
    const fs::path absolute = fs::absolute(file, error);
    const std::wstring name = (error ? file : absolute).wstring();
    LPCWSTR files[] = {name.c_str()};
    if (RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS) return {};
    std::vector<RM_PROCESS_INFO> processes;
    DWORD result = ERROR_MORE_DATA;
    UINT count = 0;
    // The list may grow between the calls.
    for (int attempt = 0; result == ERROR_MORE_DATA && attempt < 5; ++attempt) {
        UINT needed = 0;
        DWORD reasons = 0;
        count = static_cast<UINT>(processes.size());
        result =
            RmGetList(session, &needed, &count, processes.empty() ? nullptr : processes.data(), &reasons);
        if (result == ERROR_MORE_DATA) processes.resize(needed + 1);
    }
    if (result != ERROR_SUCCESS) return {};
    processes.resize(std::min<std::size_t>(count, processes.size()));
    std::vector<std::string> names;
    for (const RM_PROCESS_INFO& process : processes) {
        std::string program = platform::ToUtf8(process.strAppName);
        if (program.empty()) continue;
        if (std::find(names.begin(), names.end(), program) == names.end())
            names.push_back(std::move(program));
    }
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) joined += i + 1 == names.size() ? " and " : ", ";
        joined += names[i];
    }
    return joined;
}

// Whether another program has `file` open without sharing its deletion, which replacing it needs.
bool HeldOpen(const fs::path& file) {
    const HANDLE handle = CreateFileW(ForSystemCalls(file).c_str(), DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

std::string ReplaceFailureText(const fs::path& target) {
    const DWORD code = GetLastError();
    const std::string text = LastErrorText();
    // The system says "access denied" for a file held open as for a read-only one: only the first
    // is a program's doing.
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION &&
        !(code == ERROR_ACCESS_DENIED && HeldOpen(target))) {
        return text;
    }
    const std::string programs = ProgramsHolding(target);
    return text + "; close it in " + (programs.empty() ? "the program that has it open" : programs) +
           " and run again";
}

fs::path ForSystemCalls(const fs::path& path) {
    const std::wstring& given = path.native();
    // Already in the system's own form, or a device.
    if (given.starts_with(L"\\\\?\\") || given.starts_with(L"\\\\.\\")) return path;
    // The system's own reading of the path: absolute, \ for /, . and .. resolved, as \\?\ needs it.
    const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size || length < kLongPath) return path;
    full.resize(length);
    if (full.starts_with(L"\\\\")) return fs::path(L"\\\\?\\UNC\\" + full.substr(2));
    return fs::path(L"\\\\?\\" + full);
}

#else

std::string LastErrorText() { return ErrorText(errno); }

std::string ReplaceFailureText(const fs::path& /*target*/) { return LastErrorText(); }

fs::path ForSystemCalls(const fs::path& path) { return path; }

#endif

#ifdef _WIN32

namespace {

// The system errors that the C runtime turns into these errno values: the user reads the system's
// words, in the system's language, as cmd shows them, never the runtime's English.
constexpr std::pair<int, DWORD> kSystemErrors[] = {
    {ENOENT, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EEXIST, ERROR_FILE_EXISTS},
    {ENOSPC, ERROR_DISK_FULL},
    {EROFS, ERROR_WRITE_PROTECT},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EBADF, ERROR_INVALID_HANDLE},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENOTDIR, ERROR_DIRECTORY},
    {EIO, ERROR_GEN_FAILURE},
};

}  // namespace

std::string ErrorText(int error) {
    if (error == 0) error = EIO;
    for (const auto& [number, code] : kSystemErrors) {
        if (number == error) return MessageOf(code);
    }
    return std::generic_category().message(error);
}

#else

std::string ErrorText(int error) { return std::generic_category().message(error != 0 ? error : EIO); }

#endif

}  // namespace tsimport::sys

#include "tsimport/sys/TextLines.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tsimport::sys {

namespace {
constexpr char kCtrlZ = '\x1A';
}  // namespace

std::string LinesRead::Reason() const { return ErrorText(error); }

LinesRead ForEachLine(const std::filesystem::path& path,
                      const std::function<void(std::uint64_t index, std::string_view line)>& line) {
    LinesRead result;
    errno = 0;
    const CFile file(OpenFile(path, "r"));
    if (!file) {
        result.error = errno != 0 ? errno : EIO;
        return result;
    }
    std::string carry;  // the start of a line that the last block did not end
    // Not zeroed: a small file should not pay for a megabyte of memory it never reads into.
    constexpr std::size_t kBlock = 1 << 20;
    const auto block = std::make_unique_for_overwrite<char[]>(kBlock);
    std::uint64_t index = 0;
    bool ended = false;
    const auto emit = [&](std::string_view text) {
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        line(index++, text);
    };
    while (!ended) {
        errno = 0;
        const std::size_t read = std::fread(block.get(), 1, kBlock, file.get());
        if (read == 0) break;
        std::string_view data(block.get(), read);
        if (const std::size_t stop = data.find(kCtrlZ); stop != std::string_view::npos) {
            // A Ctrl-Z as the last byte is how old programs end a text; before more bytes it cuts it.
            if (stop + 1 < read || std::fgetc(file.get()) != EOF) {
                const std::size_t lineStart = data.rfind('\n', stop);
                result.ctrlZColumn =
                    lineStart == std::string_view::npos ? carry.size() + stop : stop - lineStart - 1;
                result.ctrlZLine =
                    index + static_cast<std::uint64_t>(std::count(
                                data.begin(), data.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
            }
            data = data.substr(0, stop);
            ended = true;
        }
        std::size_t start = 0;
        for (std::size_t end; (end = data.find('\n', start)) != std::string_view::npos; start = end + 1) {
            if (carry.empty()) {
                emit(data.substr(start, end - start));
            } else {
                carry.append(data.substr(start, end - start));
                emit(carry);
                carry.clear();
            }
        }
        carry.append(data.substr(start));
    }
    if (std::ferror(file.get())) {
        result.error = errno != 0 ? errno : EIO;
        return result;
    }
    // A CR at the very end stays: text mode drops it only before a LF.
    if (!carry.empty()) line(index, carry);
    return result;
}

#ifdef _WIN32
std::string WhyCannotRead(const std::filesystem::path& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return {};
    }
    const DWORD error = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason(text != nullptr ? text : L"", length);
    if (text != nullptr) LocalFree(text);
    // The system's text ends with a full stop and a line end; the message goes on after it.
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L'.'))
        reason.pop_back();
    return reason.empty() ? "error " + std::to_string(error) : PathToUtf8(std::filesystem::path(reason));
}
#else
std::string WhyCannotRead(const std::filesystem::path& path) {
    std::error_code error;
    // Opening a folder for reading succeeds here; reading it would not.
    if (std::filesystem::is_directory(path, error)) return ErrorText(EISDIR);
    errno = 0;
    const CFile file(OpenFile(path, "r"));
    if (file) return {};
    return ErrorText(errno);
}
#endif

}  // namespace tsimport::sys

#include "tsimport/sys/Encoding.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/TextFile.h"
#include "platform/Utf8.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"
#include "tsimport/sys/TextLines.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tsimport::sys {

namespace {

// The byte of the ANSI code page for each character above ASCII, taken from the decoding the
// module itself uses, so that the copy reads back as the same text.
const std::map<platform::WChar, char>& AnsiBytes() {
    static const std::map<platform::WChar, char> bytes = [] {
        std::map<platform::WChar, char> map;
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            const char text = static_cast<char>(byte);
            platform::WString wide;
            try {
                platform::DecodeAnsiLine(std::string_view(&text, 1), wide);
            } catch (const std::exception&) {
                continue;  // a lead byte of a multi-byte code page holds no character alone
            }
            if (wide.size() == 1 && wide[0] >= 0x80 && wide[0] != 0xFFFD) map.emplace(wide[0], text);
        }
        return map;
    }();
    return bytes;
}

std::string CharacterText(platform::WStringView character) {
    // A character past U+FFFF comes as a pair of UTF-16 surrogates: named by its own code point.
    auto point = static_cast<std::uint32_t>(character[0]);
    if (character.size() == 2) point = 0x10000 + ((point - 0xD800) << 10) + (character[1] - 0xDC00u);
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(point));
    return "\"" + platform::ToUtf8(character) + "\" (" + code + ")";
}

// Appends `line` (UTF-8) to `out` in the ANSI code page; the problem when a character does not fit.
std::optional<EncodingProblem> ToAnsi(std::uint64_t index, std::string_view line, std::string& out) {
    const platform::WString wide = platform::FromUtf8(line);
    const auto& bytes = AnsiBytes();
    std::uint64_t column = 0;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const platform::WChar c = wide[i];
        ++column;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        if (c >= 0xDC80 && c <= 0xDCFF) {  // how FromUtf8 carries a byte that is no UTF-8
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(c - 0xDC00));
            return EncodingProblem{index + 1, column, std::string("byte ") + byte + " is no UTF-8"};
        }
        const auto found = bytes.find(c);
        if (found == bytes.end()) {
            const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
                              wide[i + 1] <= 0xDFFF;
            return EncodingProblem{index + 1, column,
                                   "the character " +
                                       CharacterText(platform::WStringView(&wide[i], pair ? 2 : 1)) +
                                       " has no place in " + AnsiCodePageName()};
        }
        out += found->second;
    }
    return std::nullopt;
}

}  // namespace

void UseInstrumentCodePage() {
#ifdef _WIN32
    // Russian (Russia): its ANSI code page is 1251 on every Windows. Only the thread's conversions
    // change; the console, file names and messages go through UTF-16 and do not depend on it.
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA), SORT_DEFAULT));
#endif
}

std::string AnsiCodePageName() {
#ifdef _WIN32
    // The page of this thread's locale, which is what the module's decoding uses.
    wchar_t page[8] = {};
    if (GetLocaleInfoW(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, page, 8) > 0) {
        return "code page " + platform::ToUtf8(page);
    }
    return "code page " + std::to_string(GetACP());
#else
    return "code page 1251";
#endif
}

std::optional<EncodingProblem> WriteAnsiCopy(const std::filesystem::path& from, std::FILE* to,
                                             LinesRead* lines) {
    std::optional<EncodingProblem> problem;
    std::string converted;
    int writeError = 0;
    const LinesRead read = ForEachLine(from, [&](std::uint64_t index, std::string_view line) {
        if (problem || writeError != 0) return;
        if (index == 0 && line.starts_with(platform::kUtf8ByteOrderMark)) {
            line.remove_prefix(platform::kUtf8ByteOrderMark.size());
        }
        converted.clear();
        problem = ToAnsi(index, line, converted);
        converted += '\n';
        if (std::fwrite(converted.data(), 1, converted.size(), to) != converted.size())
            writeError = errno != 0 ? errno : EIO;
    });
    if (!read) throw std::runtime_error("cannot read the file: " + read.Reason());
    if (lines != nullptr) *lines = read;
    if (writeError == 0 && std::fflush(to) != 0) writeError = errno != 0 ? errno : EIO;
    if (writeError != 0) {
        throw std::runtime_error("cannot write the copy in " + AnsiCodePageName() + ": " +
                                 ErrorText(writeError));
    }
    return problem;
}

}  // namespace tsimport::sys

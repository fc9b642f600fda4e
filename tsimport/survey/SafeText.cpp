#include "tsimport/survey/SafeText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/Utf8.h"

namespace tsimport {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

bool XmlCanHold(char32_t code) {
    if (code == 0x09 || code == 0x0A || code == 0x0D) return true;
    return code >= 0x20 && code != 0xFFFE && code != 0xFFFF && !(code >= 0x7F && code <= 0x9F);
}

// `text` rewritten a character at a time: `character(out, code, bytes)` appends what a valid
// character becomes, `invalid(out, byte)` what a byte that starts none becomes.
template <class Character, class Invalid>
std::string Rewrite(std::string_view text, Character character, Invalid invalid) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const platform::Utf8Character decoded = platform::DecodeUtf8(text.substr(at));
        if (decoded.length == 0) {
            invalid(out, static_cast<unsigned char>(text[at++]));
            continue;
        }
        character(out, decoded.code, text.substr(at, decoded.length));
        at += decoded.length;
    }
    return out;
}

// `\x1b` for a byte or a character below 0x80, `\u009b` for another character.
void AppendEscape(std::string& out, char32_t code, bool byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, byte || code < 0x80 ? "\\x%02x" : "\\u%04x",
                  static_cast<unsigned>(code));
    out += escape;
}

}  // namespace

std::string ForTerminal(std::string_view text) {
    return Rewrite(
        text,
        [](std::string& out, char32_t code, std::string_view bytes) {
            if (IsControl(code)) {
                AppendEscape(out, code, false);
            } else {
                out.append(bytes);
            }
        },
        [](std::string& out, unsigned char byte) {
            // A lone byte 0x80 to 0x9F is a C1 control to a terminal that does not read UTF-8.
            if (byte <= 0x9F) {
                AppendEscape(out, byte, true);
            } else {
                out += static_cast<char>(byte);
            }
        });
}

std::string ForTerminalLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t end = std::min(text.find_first_of("\n\t"), text.size());
        const std::string_view piece = text.substr(0, end);
        if (TerminalSafe(piece)) {
            out.append(piece);
        } else {
            out += ForTerminal(piece);
        }
        if (end == text.size()) break;
        out += text[end];
        text.remove_prefix(end + 1);
    }
    return out;
}

bool TerminalSafe(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F) || byte == 0xC2;
    });
}

void EscapeForTerminal(std::string& text) {
    // Names are nearly always free of control characters; those need no copy.
    if (!TerminalSafe(text)) text = ForTerminal(text);
}

std::string ForXml(std::string_view text) {
    return Rewrite(
        text,
        [](std::string& out, char32_t code, std::string_view bytes) {
            if (XmlCanHold(code)) {
                out.append(bytes);
            } else {
                out += kReplacement;
            }
        },
        [](std::string& out, unsigned char /*byte*/) { out += kReplacement; });
}

}  // namespace tsimport

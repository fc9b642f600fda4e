#include "tsimport/survey/SafeText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace tsimport {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The code point of the UTF-8 sequence at `text[at]` and its length in bytes; length 0 for a byte
// that starts no valid sequence (overlong forms and surrogates included).
struct Decoded {
    char32_t code;
    std::size_t length;
};

Decoded DecodeAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (at + length > text.size()) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {0, 0};
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
    return {code, length};
}

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

bool XmlCanHold(char32_t code) {
    if (code == 0x09 || code == 0x0A || code == 0x0D) return true;
    return code >= 0x20 && code != 0xFFFE && code != 0xFFFF && !(code >= 0x7F && code <= 0x9F);
}

}  // namespace

std::string ForTerminal(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = DecodeAt(text, at);
        if (decoded.length == 0) {
            // A lone byte 0x80 to 0x9F is a C1 control to a terminal that does not read UTF-8.
            const auto byte = static_cast<unsigned char>(text[at++]);
            if (byte <= 0x9F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(byte));
                shown += escape;
            } else {
                shown += static_cast<char>(byte);
            }
            continue;
        }
        if (IsControl(decoded.code)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, decoded.code < 0x80 ? "\\x%02x" : "\\u%04x",
                          static_cast<unsigned>(decoded.code));
            shown += escape;
        } else {
            shown.append(text.substr(at, decoded.length));
        }
        at += decoded.length;
    }
    return shown;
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
    std::string held;
    held.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = DecodeAt(text, at);
        if (decoded.length == 0) {
            held += kReplacement;
            ++at;
            continue;
        }
        if (XmlCanHold(decoded.code)) {
            held.append(text.substr(at, decoded.length));
        } else {
            held += kReplacement;
        }
        at += decoded.length;
    }
    return held;
}

}  // namespace tsimport

/*
 * Converts between UTF-16 and UTF-8 one code point at a time, and counts the characters of UTF-8
 * text. The two converters do the checking before they hand a code point to an Append helper,
 * which checks nothing itself. Bytes that FromUtf8 cannot decode go around the helper as lone
 * surrogates, and ToUtf8 restores them before its replacement step.
 */
#include "platform/Utf8.h"

namespace platform {
namespace {

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+0416 gives 0xD0 0x96.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(WString& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<WChar>(cp);
    } else {
        // U+1F600 leaves 0xF600, whose halves 0x3D and 0x200 make the pair D83D DE00.
        cp -= 0x10000;
        out += static_cast<WChar>(0xD800 + (cp >> 10));
        out += static_cast<WChar>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

std::string ToUtf8(WStringView text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = static_cast<char16_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            const char32_t low = static_cast<char16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Tested after the pairs, so a low surrogate that completes one is not taken for an
        // escaped byte.
        if (unit >= 0xDC80 && unit <= 0xDCFF) {
            out += static_cast<char>(unit - 0xDC00);  // an escaped byte
            continue;
        }
        AppendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit);
    }
    return out;
}

std::string ToUtf8(const WChar* text) { return text == nullptr ? std::string() : ToUtf8(WStringView(text)); }

WString FromUtf8(std::string_view text) {
    WString out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // A stray continuation byte, or a lead from 0xF8 up, gives -1.
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xE  ? 2
                          : (lead >> 3) == 0x1E ? 3
                                                : -1;
        char32_t cp = extra == 0   ? lead
                      : extra == 1 ? (lead & 0x1F)
                      : extra == 2 ? (lead & 0x0F)
                                   : (lead & 0x07);
        // Keeps the loop below from reading past the end when the last sequence is cut short.
        bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((cont & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cont & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms (C0 80 gives 0, below 0x80), surrogates and values past U+10FFFF;
        // testing ok first keeps -1 from indexing kMin.
        if (ok && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            // Only the lead byte is escaped; the bytes after it are looked at afresh.
            out += static_cast<WChar>(0xDC00 + lead);
            // E2 82 41 becomes DCE2, DC82, then the letter A. ASCII never fails, so escapes start
            // at DC80.
            ++i;
            continue;
        }
        AppendUtf16(out, cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::size_t Utf8Characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace platform

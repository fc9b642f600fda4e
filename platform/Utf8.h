#pragma once
// UTF-8 <-> UTF-16 for the edges of the system (command line, output, test transcripts).
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/WideChar.h"

namespace platform {

// Bytes that are no UTF-8 cross to UTF-16 as the unpaired surrogates U+DC80 to U+DCFF, one per
// byte, and back to the same bytes: a file name that the system accepts survives the round trip
// whatever its bytes. UTF-8 text never holds such a surrogate, so no text is mistaken for one.

// Unpaired surrogates U+DC80 to U+DCFF become the byte they stand for; other unpaired
// surrogates become U+FFFD.
std::string ToUtf8(WStringView text);
// The same for a C string from across the interfaces, where null reads as empty.
std::string ToUtf8(const WChar* text);
// Each byte of an invalid sequence becomes U+DC00 plus the byte.
WString FromUtf8(std::string_view text);

// The UTF-8 byte-order mark, which some editors put at the start of a file.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The one reading of UTF-8 for every part of the system: a lead byte, that many continuation bytes,
// no overlong form, no surrogate, nothing past U+10FFFF.
// How many bytes a sequence has that begins with `lead`; 0 for a byte that begins none.
std::size_t Utf8SequenceLength(unsigned char lead);
inline bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
// The character that `text` begins with and its length in bytes; length 0 when `text` is empty or
// begins with no valid sequence (a cut one included).
struct Utf8Character {
    char32_t code = 0;
    std::size_t length = 0;
};
Utf8Character DecodeUtf8(std::string_view text);

// How many characters UTF-8 text holds (its bytes that begin one): the width that lines up Cyrillic
// and Latin text in a column of fixed-width characters.
std::size_t Utf8Characters(std::string_view text);

}  // namespace platform

#pragma once
// UTF-8 <-> UTF-16 for the edges of the system (command line, output, test transcripts).
#include <string>
#include <string_view>

#include "platform/WideChar.h"

namespace platform {

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(WStringView text);
// The same for a C string from across the interfaces, where null reads as empty.
std::string ToUtf8(const WChar* text);
// Invalid sequences become U+FFFD.
WString FromUtf8(std::string_view text);

}  // namespace platform

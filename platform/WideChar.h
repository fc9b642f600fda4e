#pragma once
// UTF-16 text as the plug-in and the host exchange it: wchar_t where the platform's wide
// character is UTF-16 (Windows), char16_t everywhere else.
#include <string>
#include <string_view>

#ifdef _WIN32
#define TS_TEXT(s) L##s
#else
#define TS_TEXT(s) u##s
#endif

namespace platform {

#ifdef _WIN32
using WChar = wchar_t;
#else
using WChar = char16_t;
#endif
static_assert(sizeof(WChar) == 2, "strings across the interfaces are UTF-16");

using WString = std::basic_string<WChar>;
using WStringView = std::basic_string_view<WChar>;

}  // namespace platform

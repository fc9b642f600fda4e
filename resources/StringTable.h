#pragma once
// Every text the user sees, fetched by its string-table id at the moment it is needed.
#include <cstdint>

#include "platform/WideChar.h"

#ifdef _WIN32
// The Windows headers make LoadString a macro for their own function; ours keeps its name.
#include <windows.h>
#undef LoadString
#endif

// Replaces `text` with the string of `id` and returns true; returns false and leaves `text`
// unchanged when the id has no string. Raises the system error when `text` cannot hold it.
bool LoadResourceString(platform::WString& text, std::uint32_t id);

// The text of `id`, empty when it has none; what every caller of the table wants.
platform::WString LoadString(std::uint32_t id);

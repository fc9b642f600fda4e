#pragma once
// Every text the user sees, fetched by its string-table id at the moment it is needed.
#include <cstdint>

#include "platform/WideChar.h"
#include "resources/StringIds.h"

// Replaces `text` with the string of `id` and returns true; returns false and leaves `text`
// unchanged when the id has no string. Raises the system error when `text` cannot hold it.
bool LoadResourceString(platform::WString& text, std::uint32_t id);

// The text of `id`; what every caller of the table wants. (Not LoadString, which the Windows
// headers take for a macro.)
platform::WString LoadText(StringId id);

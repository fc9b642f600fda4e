#pragma once
// Strings handed to the host: OLE Automation strings. On Windows these are the system's own;
// elsewhere a length-prefixed UTF-16 buffer from the C heap, so that a host linking this header's
// implementation frees what the module allocated.
#include "platform/WideChar.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it needs.
#include <oleauto.h>
#else
#include <cstdint>

using BSTR = platform::WChar*;

// A new string holding `text` up to its null; null for a null `text` or when memory runs out.
BSTR SysAllocString(const platform::WChar* text);
// Frees a string from SysAllocString; null is ignored.
void SysFreeString(BSTR text);
// Number of code units, not counting the terminating null.
std::uint32_t SysStringLen(BSTR text);
#endif

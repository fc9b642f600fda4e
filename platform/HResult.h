#pragma once
// 32-bit status codes in the Windows HRESULT layout.
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
using HRESULT = std::int32_t;
#endif

namespace platform {

inline constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000EU);      // E_OUTOFMEMORY
inline constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057U);  // E_INVALIDARG
inline constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005U);             // E_FAIL

// An OS error code as an HRESULT: facility WIN32 for positive codes, the code itself otherwise.
constexpr HRESULT HResultFromOsError(std::int32_t code) {
    return code > 0 ? static_cast<HRESULT>(0x80070000U | (static_cast<std::uint32_t>(code) & 0xFFFFU))
                    : static_cast<HRESULT>(code);
}

}  // namespace platform

/*
 * Raises failures as CSystemError, turning an OS error code into an HRESULT first.
 */
#include "platform/SystemError.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace platform {

void ThrowSystemError(HRESULT hr) { throw CSystemError(hr); }

void ThrowOutOfMemory() { throw CSystemError(kOutOfMemory); }

// Call it straight after the failure, since a later call may replace the code.
void ThrowLastError() {
#ifdef _WIN32
    const auto code = static_cast<std::int32_t>(::GetLastError());
#else
    const auto code = static_cast<std::int32_t>(errno);
#endif
    throw CSystemError(HResultFromOsError(code));
}

}  // namespace platform

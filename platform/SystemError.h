#pragma once
// The one exception type for string, memory and decoding failures: it carries an HRESULT.
#include <exception>

#include "platform/HResult.h"

namespace platform {

class CSystemError : public std::exception {
  public:
    explicit CSystemError(HRESULT hr) noexcept : m_hr(hr) {}
    HRESULT Code() const noexcept { return m_hr; }
    const char* what() const noexcept override { return "system error"; }

  private:
    HRESULT m_hr;
};

[[noreturn]] void ThrowSystemError(HRESULT hr);
[[noreturn]] void ThrowOutOfMemory();
// From the calling thread's last OS error (GetLastError on Windows, errno elsewhere).
[[noreturn]] void ThrowLastError();

}  // namespace platform

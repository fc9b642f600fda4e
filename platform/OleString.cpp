#include "platform/OleString.h"

#ifndef _WIN32
#include <cstdlib>
#include <cstring>

// Layout: a 32-bit byte count, then the code units, then a null unit. The pointer handed out
// points at the first code unit, as with the system's BSTR.
BSTR SysAllocString(const platform::WChar* text) {
    if (text == nullptr) return nullptr;
    const std::size_t length = std::char_traits<platform::WChar>::length(text);
    const std::size_t bytes = length * sizeof(platform::WChar);
    if (bytes > UINT32_MAX - 8) return nullptr;
    auto* block =
        static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(platform::WChar)));
    if (block == nullptr) return nullptr;
    const auto prefix = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    auto* units = reinterpret_cast<platform::WChar*>(block + sizeof prefix);
    std::memcpy(units, text, bytes);
    units[length] = 0;
    return units;
}

void SysFreeString(BSTR text) {
    if (text == nullptr) return;
    std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

std::uint32_t SysStringLen(BSTR text) {
    if (text == nullptr) return 0;
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof bytes, sizeof bytes);
    return bytes / sizeof(platform::WChar);
}
#endif

#include "platform/BStr.h"
#include "platform/SystemError.h"

namespace platform {

BSTR AllocHostString(const WChar* text) {
    BSTR result = SysAllocString(text);
    if (result == nullptr) ThrowOutOfMemory();
    return result;
}

}  // namespace platform

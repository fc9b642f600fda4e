#pragma once
// A GUID in its usual memory layout: a 32-bit, two 16-bit and eight 8-bit parts.
#ifdef _WIN32
#include <guiddef.h>
#else
#include <cstdint>

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
#endif

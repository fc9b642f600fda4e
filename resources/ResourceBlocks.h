#pragma once
// The module's string-table resource, as the Windows loader exposes it: blocks of 16 counted
// UTF-16 entries found by block number. Elsewhere the same blocks are compiled into the module.
#include <cstdint>
#include <mutex>
#include <span>

namespace resources {

#ifdef _WIN32
using ModuleHandle = void*;  // HMODULE
#else
using ModuleHandle = const void*;
#endif

struct ResourceData {
    const void* data = nullptr;  // null when the block was not found or could not be loaded
    std::uint32_t size = 0;      // bytes
};

// The modules searched for strings; the plug-in's own module only.
std::span<const ModuleHandle> ResourceModules();
std::mutex& ResourceModulesLock();

// FindResourceExW(module, RT_STRING, block, neutral language) and its load.
ResourceData FindStringBlockNeutral(ModuleHandle module, std::uint16_t block);
// FindResourceW(module, block, RT_STRING) and its load.
ResourceData FindStringBlock(ModuleHandle module, std::uint16_t block);

}  // namespace resources

// The module's string-table resource through the Windows loader.
#include "resources/ResourceBlocks.h"

#include <windows.h>

namespace resources {
namespace {

const char kAnchor = 0;  // any address inside the module identifies it

HMODULE OwnModule() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&kAnchor), &module)) {
        return nullptr;
    }
    return module;
}

ResourceData Load(HMODULE module, HRSRC found) {
    if (found == nullptr) return {};
    const HGLOBAL loaded = LoadResource(module, found);
    if (loaded == nullptr) return {};
    const void* data = LockResource(loaded);
    if (data == nullptr) return {};
    return {data, static_cast<std::uint32_t>(SizeofResource(module, found))};
}

}  // namespace

std::span<const ModuleHandle> ResourceModules() {
    // Found once; the module stays loaded for as long as its code runs.
    static const ModuleHandle modules[] = {OwnModule()};
    return modules;
}

std::mutex& ResourceModulesLock() {
    static std::mutex lock;
    return lock;
}

ResourceData FindStringBlockNeutral(ModuleHandle module, std::uint16_t block) {
    const auto handle = static_cast<HMODULE>(module);
    return Load(handle, FindResourceExW(handle, RT_STRING, MAKEINTRESOURCEW(block),
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)));
}

ResourceData FindStringBlock(ModuleHandle module, std::uint16_t block) {
    const auto handle = static_cast<HMODULE>(module);
    return Load(handle, FindResourceW(handle, MAKEINTRESOURCEW(block), RT_STRING));
}

}  // namespace resources

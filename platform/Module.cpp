/*
 * Loads a shared library, looks up functions in it and releases it in the destructor, once through
 * the Windows API and once through dlopen. Load makes the path absolute and, on failure, fills
 * `error` and returns null. Pointers from Function stay usable as long as the library is loaded.
 */
#include "platform/Module.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "platform/Utf8.h"

namespace platform {

namespace fs = std::filesystem;

#ifdef _WIN32

const char* const kModuleFileName = "TS_670_680.dll";

namespace {
std::string LastErrorText() {
    // Read first, as later system calls may replace the code.
    const DWORD code = GetLastError();
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores its own buffer in the pointer, hence the cast and
    // the LocalFree below.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : L"error " + std::to_wstring(code);
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.'))
        text.pop_back();
    return ToUtf8(text);
}
}  // namespace

std::unique_ptr<CModule> CModule::Load(const fs::path& path, std::string& error, Unload unload) {
    HMODULE handle = LoadLibraryW(fs::absolute(path).c_str());
    if (handle == nullptr) {
        error = LastErrorText();
        return nullptr;
    }
    HMODULE pinned = nullptr;
    // Pinning keeps the library loaded until the process ends, so the destructor's FreeLibrary no
    // longer unloads it.
    if (unload == Unload::AtExit &&
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, fs::absolute(path).c_str(), &pinned)) {
        // Taken before FreeLibrary, which may change the last error.
        error = LastErrorText();
        FreeLibrary(handle);
        return nullptr;
    }
    return std::make_unique<CModule>(Loaded{}, handle);
}

CModule::~CModule() { FreeLibrary(static_cast<HMODULE>(m_handle)); }

void* CModule::Function(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

#else

const char* const kModuleFileName = "TS_670_680.so";

std::unique_ptr<CModule> CModule::Load(const fs::path& path, std::string& error, Unload unload) {
    // An absolute name keeps dlopen from searching the library path for a bare file name.
    void* handle = dlopen(fs::absolute(path).c_str(),
                          RTLD_NOW | RTLD_LOCAL | (unload == Unload::AtExit ? RTLD_NODELETE : 0));
    if (handle == nullptr) {
        // Called once and kept, because dlerror clears the message it returns.
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "unknown error";
        return nullptr;
    }
    return std::make_unique<CModule>(Loaded{}, handle);
}

// For a library loaded with RTLD_NODELETE this does not unmap it.
CModule::~CModule() { dlclose(m_handle); }

void* CModule::Function(const char* name) const { return dlsym(m_handle, name); }

#endif

}  // namespace platform

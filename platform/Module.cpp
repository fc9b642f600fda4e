#include "platform/Module.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>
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

namespace {

// Why the file at `path` cannot be mapped whole as the ELF module it says it is: the system maps
// a module cut short (a copy that stopped, a full disk) as if it were whole, and the first touch
// of a page past its end kills the process with SIGBUS, inside dlopen and without a word.
template <class Header, class ProgramHeader>
std::optional<std::string> CutShort(std::ifstream& file, std::uintmax_t size) {
    Header header{};
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return "its ELF header is cut short";
    std::uintmax_t needed = header.e_shoff + std::uintmax_t{header.e_shnum} * header.e_shentsize;
    needed = std::max(needed, header.e_phoff + std::uintmax_t{header.e_phnum} * header.e_phentsize);
    if (needed <= size && header.e_phentsize == sizeof(ProgramHeader)) {
        std::vector<ProgramHeader> segments(header.e_phnum);
        file.seekg(static_cast<std::streamoff>(header.e_phoff));
        if (file.read(reinterpret_cast<char*>(segments.data()),
                      static_cast<std::streamsize>(segments.size() * sizeof(ProgramHeader)))) {
            for (const ProgramHeader& segment : segments) {
                if (segment.p_type == PT_LOAD)
                    needed = std::max<std::uintmax_t>(needed, segment.p_offset + segment.p_filesz);
            }
        }
    }
    if (needed <= size) return std::nullopt;
    return "the file is cut short: it has " + std::to_string(size) + " bytes of the " +
           std::to_string(needed) + " its headers describe";
}

std::optional<std::string> Unmappable(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file) return std::nullopt;  // dlopen says what is wrong
    unsigned char identity[EI_NIDENT] = {};
    if (!file.read(reinterpret_cast<char*>(identity), sizeof identity) ||
        std::memcmp(identity, ELFMAG, SELFMAG) != 0) {
        return "it is no module (no ELF header)";
    }
    if (identity[EI_CLASS] == ELFCLASS64) return CutShort<Elf64_Ehdr, Elf64_Phdr>(file, size);
    if (identity[EI_CLASS] == ELFCLASS32) return CutShort<Elf32_Ehdr, Elf32_Phdr>(file, size);
    return std::nullopt;
}

}  // namespace

std::unique_ptr<CModule> CModule::Load(const fs::path& path, std::string& error, Unload unload) {
    if (const auto reason = Unmappable(path)) {
        error = *reason;
        return nullptr;
    }
    // An absolute name keeps dlopen from searching the library path for a bare file name.
    void* handle = dlopen(fs::absolute(path).c_str(),
                          RTLD_NOW | RTLD_LOCAL | (unload == Unload::AtExit ? RTLD_NODELETE : 0));
    if (handle == nullptr) {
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

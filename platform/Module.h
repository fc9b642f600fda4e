#pragma once
// A module loaded at run time, as a host loads the plug-in; unloaded when the object goes.
#include <filesystem>
#include <memory>
#include <string>

namespace platform {

class CModule {
  public:
    // Whether the module leaves the process with the object, or stays until the process ends (a
    // library that keeps its state in globals to the end, which unloading would tear down for
    // nothing and leave looking leaked).
    enum class Unload { WithObject, AtExit };

    // Null, with the system's reason in `error`, when the module cannot be loaded.
    static std::unique_ptr<CModule> Load(const std::filesystem::path& path, std::string& error,
                                         Unload unload = Unload::WithObject);
    ~CModule();
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;

    // The address of the exported function `name`; null when there is none.
    void* Function(const char* name) const;
    // The same, as the function pointer type that the caller knows it to have.
    template <class FunctionPointer>
    FunctionPointer FunctionAs(const char* name) const {
        return reinterpret_cast<FunctionPointer>(Function(name));
    }

  private:
    struct Loaded {
        explicit Loaded() = default;
    };

  public:
    // Only Load makes these.
    CModule(Loaded, void* handle) : m_handle(handle) {}

  private:
    void* m_handle;
};

// File name of the plug-in module on this platform.
extern const char* const kModuleFileName;

}  // namespace platform

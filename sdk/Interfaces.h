#pragma once
// The plug-in's interfaces as the host sees them. Operations occupy fixed vtable positions: the
// declaration order below is the contract, so never reorder, insert or remove an operation.
#include <cstdint>

#include "platform/Guid.h"
#include "platform/OleString.h"
#include "platform/WideChar.h"

namespace Plugin {

class ISettingsReader;
class ISettingsWriter;
class IPropertyList;
class IGroundBasedImportTarget;

class IRefCounted {
  public:
    virtual void AddRef() = 0;   // 0: one more reference
    virtual bool Release() = 0;  // 1: one reference less; true when this call destroyed the object
  protected:
    ~IRefCounted() = default;  // objects die through Release, never through the interface
};

// Enumeration of T; not reference counted and never deleted through the interface.
template <class T>
class IEnumerator {
  public:
    virtual bool IsValid() = 0;   // 0: a current element exists
    virtual void MoveNext() = 0;  // 1: advances; stays at the end
    virtual T GetCurrent() = 0;   // 2: the current element; only while IsValid()
    virtual void Reset() = 0;     // 3: back to the first element
  protected:
    ~IEnumerator() = default;
};

// One choice of a combo property.
class IComboItem : public IRefCounted {
  public:
    virtual std::int32_t GetValue() = 0;  // 2: the value stored when the user picks this choice
    virtual BSTR GetText() = 0;           // 3: a new string with the caption; the caller frees it
  protected:
    ~IComboItem() = default;
};

// The property page; lives as long as the plug-in object, not reference counted.
class IPropertyListViewController {
  public:
    virtual void Attach(
        IPropertyList* list) = 0;  // 0: fills `list`, which stays borrowed until the next Attach
    virtual bool CanApply() = 0;   // 1: always true
    virtual bool Validate() = 0;   // 2: always true
    virtual void Apply() = 0;      // 3: copies the chosen values into the settings
    virtual void Cancel() = 0;     // 4: does nothing
  protected:
    ~IPropertyListViewController() = default;
};

class IPlugin : public IRefCounted {
  public:
    // 2: codes 0-2 give this object with one more reference
    virtual IRefCounted* GetInterface(std::int32_t code) = 0;
    virtual BSTR GetName() = 0;  // 3: a new string; the caller frees it
#ifdef __MINGW32__
    // 4: writes the identifier to *result and returns result. MSVC, which builds the hosts, passes
    // a member function's result address after `this`, MinGW before it; taking the address as an
    // argument gives the slot the layout that those hosts call. Call it through PluginIdOf.
    virtual GUID* GetId(GUID* result) = 0;
#else
    virtual GUID GetId() = 0;  // 4: the identifier, by value; call it through PluginIdOf
#endif
    virtual std::int32_t GetKind() = 0;                      // 5
    virtual void LoadSettings(ISettingsReader* reader) = 0;  // 6: reader borrowed for the call
    virtual void SaveSettings(ISettingsWriter* writer) = 0;  // 7: writer borrowed for the call
    virtual IPropertyListViewController* GetPropertyListViewController() = 0;  // 8: no reference taken
  protected:
    ~IPlugin() = default;
};

class IFileImportPlugin : public IPlugin {
  public:
    virtual BSTR GetFileMask() = 0;    // 9: a new string; the caller frees it
    virtual BSTR GetFormatName() = 0;  // 10: a new string; the caller frees it
  protected:
    ~IFileImportPlugin() = default;
};

class IGroundBasedMIP : public IFileImportPlugin {
  public:
    // 11: imports every file of `files` into `target`; both borrowed for the call.
    virtual void Import(IEnumerator<const platform::WChar*>* files, IGroundBasedImportTarget* target) = 0;

  protected:
    ~IGroundBasedMIP() = default;
};

// The identifier of `plugin`, whichever way the compiler returns it.
inline GUID PluginIdOf(IPlugin& plugin) {
#ifdef __MINGW32__
    GUID id;
    return *plugin.GetId(&id);
#else
    return plugin.GetId();
#endif
}

}  // namespace Plugin

// The module's one export: a new plug-in object carrying one reference for the caller.
extern "C" {
using CreatePluginFunction = Plugin::IGroundBasedMIP* (*)();
}

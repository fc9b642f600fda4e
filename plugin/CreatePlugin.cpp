// The module's one export.
#include "plugin/FileImportPlugin.h"

#ifdef _WIN32
#define TS_EXPORT __declspec(dllexport)
#else
#define TS_EXPORT __attribute__((visibility("default")))
#endif

// The caller receives a detached reference, or null when the object cannot be made.
extern "C" TS_EXPORT Plugin::IGroundBasedMIP* CreatePlugin() { return NewPluginObject(); }

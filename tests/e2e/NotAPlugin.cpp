// Loads like the module but exports something else: tsimport must refuse it.
#ifdef _WIN32
#define TS_EXPORT __declspec(dllexport)
#else
#define TS_EXPORT __attribute__((visibility("default")))
#endif

extern "C" TS_EXPORT int CreateSomethingElse() { return 0; }

/* A host written in C: it reaches the module through the positions of its interfaces only, and has
 * no way to catch an exception. It imports the files named on its command line and prints each
 * call of the plug-in on its target that tells what became of a file. */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

/* Declared ahead so that the function tables can take these types as arguments before the structs
   are complete. */
typedef struct Target Target;
typedef struct Files Files;

/* The positions of the import target; the ones this host leaves alone take no arguments. */
struct TargetVtbl {
    /* Order is the whole contract: the module calls by position, so a member's index must match
       the interface's virtual function. An array member fills as many positions as it has
       elements: AddPoint is 8, SetDouble9to11 covers 9 to 11, Unused12to15 covers 12 to 15, and
       SetCode lands on 16. */
    void* (*GetUnitConverterFactory)(Target*);
    void (*BeginFile)(Target*, const char16_t*);
    void (*SetCurrentLine)(Target*, int32_t);
    void (*Unused3)(Target*);
    void (*Unused4)(Target*);
    void (*ReportError)(Target*, const char16_t*);
    void (*SetProgress)(Target*, float);
    void (*Unused7)(Target*);
    void (*AddPoint)(Target*, const char16_t*);
    void (*SetDouble9to11[3])(Target*, double);
    void (*Unused12to15[4])(Target*);
    void (*SetCode)(Target*, const char16_t*);
    void (*AddStation)(Target*, const char16_t*);
    void (*Unused18to20[3])(Target*);
    void (*SetInstrumentHeight)(Target*, double);
    void (*Unused22to23[2])(Target*);
    void (*AddObservation)(Target*, const char16_t*);
    void (*SetDouble25to26[2])(Target*, double);
    void (*Unused27)(Target*);
    void (*SetDouble28to31[4])(Target*, double);
};
struct Target {
    /* Has to stay the first member, because the module reads the table pointer from the start of
       the object. */
    const struct TargetVtbl* vtbl;
};

struct FilesVtbl {
    bool (*IsValid)(Files*);
    void (*MoveNext)(Files*);
    const char16_t* (*GetCurrent)(Files*);
    void (*Reset)(Files*);
};
struct Files {
    /* First for the same reason as in Target; the members after it are private to this host. */
    const struct FilesVtbl* vtbl;
    char16_t** names;
    int count;
    int position;
};

/* The plug-in object's first positions: AddRef, Release, ..., Import at 11. */
typedef bool (*ReleaseFn)(void*);
typedef void (*ImportFn)(void*, Files*, Target*);

static const char16_t kCannotOpen[] = u"Не удается открыть файл";

static void PrintName(const char* call, const char16_t* text) {
    printf("%s ", call);
    /* Units outside ASCII print as '?', which keeps the output independent of the locale. A null
       text prints just the call name. */
    for (; text != NULL && *text != 0; ++text) putchar(*text < 0x80 ? (char)*text : '?');
    putchar('\n');
}

static void* NoFactory(Target* self) {
    (void)self;
    /* The plug-in gets no factory, so the import has to cope without this host's converters. */
    return NULL;
}
static void BeginFile(Target* self, const char16_t* name) {
    (void)self;
    PrintName("BeginFile", name);
}
static void SetCurrentLine(Target* self, int32_t line) {
    (void)self;
    (void)line;
}
static void Nothing(Target* self) { (void)self; }
static void ReportError(Target* self, const char16_t* text) {
    (void)self;
    /* The compared size includes the terminator, so a longer text that merely begins with the same
       words prints "other". */
    printf("ReportError %s\n", memcmp(text, kCannotOpen, sizeof kCannotOpen) == 0 ? "cannot-open" : "other");
}
static void SetProgress(Target* self, float percent) {
    (void)self;
    (void)percent;
}
static void AddPoint(Target* self, const char16_t* name) {
    (void)self;
    PrintName("AddPoint", name);
}
static void SetDouble(Target* self, double value) {
    (void)self;
    (void)value;
}
/* Shared by SetCode, AddStation and AddObservation, whose signatures are the same. */
static void SetText(Target* self, const char16_t* text) {
    (void)self;
    (void)text;
}

static bool IsValid(Files* self) { return self->position < self->count; }
static void MoveNext(Files* self) {
    /* Stops at count, so repeated calls past the end cannot run the index out of the array. */
    if (self->position < self->count) ++self->position;
}
static const char16_t* GetCurrent(Files* self) { return IsValid(self) ? self->names[self->position] : NULL; }
static void Reset(Files* self) { self->position = 0; }

/* File names in ASCII, widened. */
static char16_t* Widen(const char* text) {
    size_t length = strlen(text);
    /* The extra zeroed element is the terminator. */
    char16_t* wide = calloc(length + 1, sizeof *wide);
    if (wide == NULL) exit(2);
    /* The cast keeps bytes above 0x7F from being sign-extended where char is signed: 0xE9 becomes
       0x00E9, not 0xFFE9. */
    for (size_t i = 0; i < length; ++i) wide[i] = (unsigned char)text[i];
    return wide;
}

int main(int argc, char** argv) {
    /* A module without files is accepted and gives an empty list. Setup failures exit with 2; a
       finished import exits with 0 even if it reported errors. */
    if (argc < 2) {
        fprintf(stderr, "usage: %s MODULE FILE...\n", argv[0]);
        return 2;
    }
    /* RTLD_NOW resolves the module's functions at once, so a missing symbol fails here and not
       halfway through an import. */
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    /* ISO C defines no conversion from an object pointer to a function pointer, so dlsym's result
       is stored through a void** view of this variable. */
    void* (*create)(void) = NULL;
    *(void**)&create = dlsym(module, "CreatePlugin");
    void* plugin = create != NULL ? create() : NULL;
    if (plugin == NULL) {
        fprintf(stderr, "no plug-in\n");
        return 2;
    }
    /* The object begins with a pointer to its function table, which is what lets C call it without
       the class declaration. */
    void** vtbl = *(void***)plugin;

    static const struct TargetVtbl targetVtbl = {NoFactory,
                                                 BeginFile,
                                                 SetCurrentLine,
                                                 Nothing,
                                                 Nothing,
                                                 ReportError,
                                                 SetProgress,
                                                 Nothing,
                                                 AddPoint,
                                                 {SetDouble, SetDouble, SetDouble},
                                                 {Nothing, Nothing, Nothing, Nothing},
                                                 SetText,
                                                 SetText,
                                                 {Nothing, Nothing, Nothing},
                                                 SetDouble,
                                                 {Nothing, Nothing},
                                                 SetText,
                                                 {SetDouble, SetDouble},
                                                 Nothing,
                                                 {SetDouble, SetDouble, SetDouble, SetDouble}};
    static const struct FilesVtbl filesVtbl = {IsValid, MoveNext, GetCurrent, Reset};
    Target target = {&targetVtbl};
    /* With argc at 4 there are two names in four slots. The size is never zero, so a null result
       can only mean that memory ran out. */
    Files files = {&filesVtbl, calloc((size_t)argc, sizeof(char16_t*)), argc - 2, 0};
    if (files.names == NULL) return 2;
    for (int i = 2; i < argc; ++i) files.names[i - 2] = Widen(argv[i]);

    /* Both are fetched from the table before the import starts; each call passes the object
       explicitly as its first argument. */
    ImportFn import = NULL;
    ReleaseFn release = NULL;
    *(void**)&import = vtbl[11];
    *(void**)&release = vtbl[1];
    import(plugin, &files, &target);
    /* Reached only if Import returns normally; an exception escaping into this C code would end
       the process without this line. */
    printf("Import returned\n");
    /* Must precede dlclose, because Release runs code that lives in the module. */
    printf("Release %s\n", release(plugin) ? "destroyed" : "kept");
    for (int i = 0; i < files.count; ++i) free(files.names[i]);
    free(files.names);
    dlclose(module);
    return 0;
}

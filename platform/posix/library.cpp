// Loading the plug-in library (posix).
#include <dlfcn.h>
#include <limits.h>

#include "paths.h"
#include "platform.h"

// RTLD_NOW binds every symbol at load, so a missing one makes this return NULL rather than fail at
// the first call; RTLD_LOCAL keeps the plug-in's symbols from later loads.
SysModule SysLoadLibrary(const char* path) {
    SYS_FAULT_POINT(return NULL);
    char native[PATH_MAX];
    // A path that does not fit in PATH_MAX bytes gives NULL without dlopen being called.
    if (!NativePath(path, native))
        return NULL;
    return dlopen(native, RTLD_NOW | RTLD_LOCAL);
}

void* SysGetProcAddress(SysModule module, const char* name) {
    SYS_FAULT_POINT(return NULL);
    return dlsym(module, name);
}

void SysFreeLibrary(SysModule module) {
    SYS_FAULT_POINT_VOID();
    dlclose(module);
}

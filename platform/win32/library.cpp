// Loading the plug-in library (Windows).
#include <windows.h>

#include "platform.h"

SysModule SysLoadLibrary(const char* path) {
    SYS_FAULT_POINT(return NULL);
    // NULL when the library cannot be loaded; it stays loaded until SysFreeLibrary.
    return (SysModule)LoadLibraryA(path);
}

void* SysGetProcAddress(SysModule module, const char* name) {
    SYS_FAULT_POINT(return NULL);
    // NULL when module exports no such name.
    return (void*)GetProcAddress((HMODULE)module, name);
}

void SysFreeLibrary(SysModule module) {
    SYS_FAULT_POINT_VOID();
    FreeLibrary((HMODULE)module);
}

// The running executable's own resources (Windows): where a Windows package's items lie.
#include <windows.h>

#include "platform_win32.h"
#include "platform.h"

SysResourceFound SysFindResource(uint16_t type, uint16_t id, const unsigned char** bytes,
                                 uint32_t* size) {
    SYS_FAULT_POINT(return kResourceUnreadable);
    // A NULL module means the running executable; MAKEINTRESOURCEA passes id and type as numbers,
    // not names.
    HRSRC found = FindResourceA(NULL, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type));
    if (found == NULL) {
        DWORD error = GetLastError();
        // Only these four not-found codes mean the package lacks the item; any other failure
        // counts as unreadable, so a missing resource is told apart from a broken one.
        return error == ERROR_RESOURCE_DATA_NOT_FOUND || error == ERROR_RESOURCE_TYPE_NOT_FOUND ||
                       error == ERROR_RESOURCE_NAME_NOT_FOUND ||
                       error == ERROR_RESOURCE_LANG_NOT_FOUND
                   ? kResourceMissing
                   : kResourceUnreadable;
    }
    HGLOBAL loaded = LoadResource(NULL, found);
    const unsigned char* locked =
        loaded != NULL ? (const unsigned char*)LockResource(loaded) : NULL;
    // The locked bytes lie in the loaded image and need no freeing.
    if (locked == NULL)
        return kResourceUnreadable;
    *bytes = locked;
    *size = SizeofResource(NULL, found);
    return kResourceFound;
}

// Runs in one folder take turns (Windows): a named mutex for the folder.
#include <windows.h>

#include "platform.h"

// Writes value as digits hexadecimal digits at at.
static void PutHex(char* at, uint32_t value, int digits) {
    for (int i = 0; i < digits; ++i)
        at[digits - 1 - i] = "0123456789ABCDEF"[(value >> (4 * i)) & 0xF];
}

// The name of a folder's lock: the folder itself, whatever spelling of its path the run was
// started by (letter case outside ASCII, short names, links). "sxe-folder-" and the volume's
// serial number and the folder's file index, where the system tells them; else the FNV-1a hash
// of the upper-cased path (letters A to Z), as a mutex name holds no '\'.
static void FolderLockName(const char* directory, char* name) {
    static const char kById[] = "sxe-folder-00000000-0000000000000000";
    static const char kByPath[] = "sxe-folder-00000000";
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE folder =
        CreateFileA(directory, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    bool known = folder != INVALID_HANDLE_VALUE && GetFileInformationByHandle(folder, &info);
    if (folder != INVALID_HANDLE_VALUE)
        CloseHandle(folder);
    if (known) {
        for (size_t i = 0; i < sizeof kById; ++i)
            name[i] = kById[i];
        PutHex(name + 11, info.dwVolumeSerialNumber, 8);
        PutHex(name + 20, info.nFileIndexHigh, 8);
        PutHex(name + 28, info.nFileIndexLow, 8);
        return;
    }
    uint32_t hash = 2166136261u;
    for (const char* p = directory; *p != '\0'; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c >= 'a' && c <= 'z')
            c = (unsigned char)(c - 'a' + 'A');
        if (c == '/')
            c = '\\';
        hash = (hash ^ c) * 16777619u;
    }
    for (size_t i = 0; i < sizeof kByPath; ++i)
        name[i] = kByPath[i];
    PutHex(name + 11, hash, 8);
}

bool SysLockFolder(const char* directory, SysFolderLock* lock) {
    *lock = 0;
    SYS_FAULT_POINT(return false);
    char name[40];
    FolderLockName(directory, name);
    // The handle is not inherited and stays open until the process ends; a run that ended
    // without letting go leaves the mutex abandoned, which the next run takes.
    HANDLE mutex = CreateMutexA(NULL, FALSE, name);
    if (mutex == NULL)
        return false;
    DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return false;
    }
    *lock = (SysFolderLock)mutex;
    return true;
}

bool SysUnlockFolder(SysFolderLock lock) {
    SYS_FAULT_POINT(return false);
    if (!ReleaseMutex((HANDLE)lock))
        return false;
    CloseHandle((HANDLE)lock);
    return true;
}

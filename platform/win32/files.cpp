// Reading files, temporary names and directories on Windows.
#include <windows.h>

#include "platform.h"

SysFile SysOpenForRead(const char* path) {
    SYS_FAULT_POINT(return kNoFile);
    HANDLE h = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    return h == INVALID_HANDLE_VALUE ? kNoFile : (SysFile)h;
}

bool SysReadFile(SysFile file, void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    SYS_FAULT_POINT(return false);
    DWORD got = 0;
    BOOL ok = ReadFile((HANDLE)file, buffer, count, &got, NULL);
    *done = got;
    return ok != FALSE;
}

uint32_t SysGetFileSize(SysFile file) {
    SYS_FAULT_POINT(return 0);
    return GetFileSize((HANDLE)file, NULL);
}

uint32_t SysGetTempFileName(const char* directory, const char* prefix, char* name) {
    name[0] = '\0';
    SYS_FAULT_POINT(return 0);
    UINT number = GetTempFileNameA(directory, prefix, 0, name);
    // Wine hands out a name whose file it could not create (in a folder that cannot be
    // written) as if it had: only a file that is there is reserved.
    DWORD error = GetLastError();
    if (number != 0 && GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
        number = 0;
        SetLastError(error);
    }
    if (number == 0)
        name[0] = '\0';
    return number;
}

bool SysCreateDirectory(const char* path) {
    SYS_FAULT_POINT(return false);
    return CreateDirectoryA(path, NULL) != FALSE;
}

bool SysRemoveDirectory(const char* path) {
    SYS_FAULT_POINT(return false);
    return RemoveDirectoryA(path) != FALSE;
}

void SysMakeExecutable(const char*) {}

bool SysSetFileMode(const char*, uint32_t) {
    return true;
}

bool SysIsDirectory(const char* path) {
    SYS_FAULT_POINT(return false);
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SysPlaceFile(const char* from, const char* to) {
    SYS_FAULT_POINT(return false);
    // without MOVEFILE_REPLACE_EXISTING: an existing file stays
    return MoveFileA(from, to) != FALSE;
}

// "sxe", one to four upper-case hexadecimal digits, ".tmp": the names GetTempFileNameA makes
// from the launcher's prefix.
static bool IsTemporaryName(const char* name) {
    if ((name[0] | 0x20) != 's' || (name[1] | 0x20) != 'x' || (name[2] | 0x20) != 'e')
        return false;
    int digits = 0;
    const char* p = name + 3;
    for (; (*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F') || (*p >= 'a' && *p <= 'f'); ++p)
        ++digits;
    return digits >= 1 && digits <= 4 && p[0] == '.' && (p[1] | 0x20) == 't' &&
           (p[2] | 0x20) == 'm' && (p[3] | 0x20) == 'p' && p[4] == '\0';
}

void SysDeleteOldTemporaries(const char* directory) {
    SYS_FAULT_POINT_VOID();
    char path[MAX_PATH];
    int length = lstrlenA(directory);
    if (length + 12 >= MAX_PATH) // the pattern, and later the longest such name
        return;
    lstrcpyA(path, directory);
    lstrcpyA(path + length, "sxe*.tmp");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            IsTemporaryName(found.cFileName) && lstrlenA(found.cFileName) <= 11) {
            lstrcpyA(path + length, found.cFileName);
            DeleteFileA(path);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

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

bool SysGetFileSize(SysFile file, uint32_t* size) {
    *size = 0;
    SYS_FAULT_POINT(return false);
    LARGE_INTEGER whole;
    if (!GetFileSizeEx((HANDLE)file, &whole))
        return false;
    *size = (uint32_t)whole.LowPart;
    return true;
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

void SysDeleteFilesNamed(const char* directory, const char* prefix,
                         bool (*chosen)(const char* name)) {
    SYS_FAULT_POINT_VOID();
    char path[MAX_PATH];
    int length = lstrlenA(directory);
    if (length + lstrlenA(prefix) + 1 >= MAX_PATH)
        return;
    lstrcpyA(path, directory);
    lstrcpyA(path + length, prefix);
    lstrcatA(path, "*");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && chosen(found.cFileName) &&
            length + lstrlenA(found.cFileName) < MAX_PATH) {
            lstrcpyA(path + length, found.cFileName);
            DeleteFileA(path);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

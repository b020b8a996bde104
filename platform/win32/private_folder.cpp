// A folder of the run's own, for a package whose folder cannot be written, on Windows.
#include <windows.h>

#include "platform.h"

bool SysIsUnwritableFolderError(uint32_t error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
           error == ERROR_NETWORK_ACCESS_DENIED;
}

// "sxe-" and eight hexadecimal digits, then the separator: the folder's name in the user's
// temporary folder, whose permissions it takes (the user's own).
enum { kPrivateNameLength = 12 };

bool SysMakePrivateFolder(char* path) {
    path[0] = '\0';
    SYS_FAULT_POINT(return false);
    DWORD length = GetTempPathA(kMaxPath, path);
    if (length == 0 || length + kPrivateNameLength + 1 >= kMaxPath) {
        if (length == 0 || length >= kMaxPath)
            path[0] = '\0';
        if (length != 0)
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    DWORD number = GetTickCount() ^ (GetCurrentProcessId() << 12);
    for (int tries = 0; tries < 64; ++tries, number = number * 1664525u + 1013904223u) {
        char* name = path + length;
        name[0] = 's';
        name[1] = 'x';
        name[2] = 'e';
        name[3] = '-';
        for (int i = 0; i < 8; ++i)
            name[4 + i] = "0123456789ABCDEF"[(number >> (28 - 4 * i)) & 0xF];
        name[kPrivateNameLength] = '\0';
        if (CreateDirectoryA(path, NULL)) {
            name[kPrivateNameLength] = '\\';
            name[kPrivateNameLength + 1] = '\0';
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    path[length] = '\0'; // the temporary folder, for the diagnosis
    return false;
}

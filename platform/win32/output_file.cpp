// Writing files on Windows: the calls that both the launcher and the inflate plug-in make.
#include <windows.h>

#include "platform.h"

SysFile SysCreateForWrite(const char* path) {
    SYS_FAULT_POINT(return kNoFile);
    // CREATE_ALWAYS empties an existing file, and share mode 0 keeps anyone else from opening it
    // while the handle is open.
    HANDLE h =
        CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    return h == INVALID_HANDLE_VALUE ? kNoFile : (SysFile)h;
}

bool SysWriteFile(SysFile file, const void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    SYS_FAULT_POINT(return false);
    DWORD written = 0;
    // *done holds what WriteFile reports even on failure; a true result with *done below count is
    // a short write that the caller handles.
    BOOL ok = WriteFile((HANDLE)file, buffer, count, &written, NULL);
    *done = written;
    return ok != FALSE;
}

// Opens only an existing file and does not empty it, so each worker writes its own ranges; a
// reparse point at path is opened itself, not followed.
SysFile SysOpenForWriteAt(const char* path) {
    SYS_FAULT_POINT(return kNoFile);
    // the other workers writing other pieces of the file hold it open too
    HANDLE h =
        CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    return h == INVALID_HANDLE_VALUE ? kNoFile : (SysFile)h;
}

bool SysWriteFileAt(SysFile file, const void* buffer, uint32_t count, uint64_t offset,
                    uint32_t* done) {
    *done = 0;
    SYS_FAULT_POINT(return false);
    // The offset is split into its low and high 32 bits: 0x100000010 gives Offset 0x10 and
    // OffsetHigh 1. The handle has no FILE_FLAG_OVERLAPPED, so the write finishes before the call
    // returns.
    OVERLAPPED at = {};
    at.Offset = (DWORD)offset;
    at.OffsetHigh = (DWORD)(offset >> 32);
    DWORD written = 0;
    BOOL ok = WriteFile((HANDLE)file, buffer, count, &written, &at);
    *done = written;
    return ok != FALSE;
}

void SysCloseFile(SysFile file) {
    SYS_FAULT_POINT_VOID();
    CloseHandle((HANDLE)file);
}

bool SysDeleteFile(const char* path) {
    SYS_FAULT_POINT(return false);
    // Removes by name alone, without the held levels or the identity check of SysRemoveIfSame.
    return DeleteFileA(path) != FALSE;
}

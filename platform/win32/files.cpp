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

uint64_t SysProcessSeed(void) {
    // the clock in 100-nanosecond steps, the performance counter and the process's id
    FILETIME now;
    LARGE_INTEGER counter;
    GetSystemTimeAsFileTime(&now);
    QueryPerformanceCounter(&counter);
    return ((uint64_t)now.dwHighDateTime << 32 | now.dwLowDateTime) ^
           (uint64_t)counter.QuadPart << 20 ^ (uint64_t)GetCurrentProcessId() << 44;
}

bool SysCreateNewFile(const char* path) {
    SYS_FAULT_POINT(return false);
    // CREATE_NEW fails at any name that is taken, a link or reparse point included
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

bool SysIsNameTakenError(uint32_t error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// A level on a path's way is a link: ERROR_STOPPED_ON_SYMLINK, which these headers lack.
static const DWORD kLinkOnTheWay = 681;

// The directory levels of a path below the folder a run works in, each held open while a call
// works below it: opened without leave to delete, a level can be neither renamed nor removed
// meanwhile, and so not swapped for a link.
struct HeldLevels {
    HANDLE level[kMaxPath / 2];
    uint32_t count;
};

static void LetLevels(HeldLevels* held) {
    DWORD error = GetLastError();
    while (held->count > 0)
        CloseHandle(held->level[--held->count]);
    SetLastError(error);
}

// Opens and holds each directory level of path after its first folder bytes, up to its last
// name. False, with the system's reason, where one cannot be opened or is not a real
// directory (a link or junction: kLinkOnTheWay).
static bool HoldLevels(const char* path, size_t folder, HeldLevels* held) {
    held->count = 0;
    char level[kMaxPath];
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (i >= sizeof level) {
            LetLevels(held);
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        level[i] = path[i];
        if (i < folder || (path[i] != '\\' && path[i] != '/') || path[i + 1] == '\0')
            continue;
        level[i] = '\0';
        HANDLE handle = CreateFileA(
            level, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, NULL);
        if (handle == INVALID_HANDLE_VALUE) {
            LetLevels(held);
            return false;
        }
        held->level[held->count++] = handle;
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle, &info)) {
            LetLevels(held);
            return false;
        }
        // Wine reports a Unix link to a directory as a reparse point only by its name: the
        // name is asked too, of the level now held in its place.
        DWORD named = GetFileAttributesA(level);
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            named == INVALID_FILE_ATTRIBUTES || (named & FILE_ATTRIBUTE_REPARSE_POINT)) {
            LetLevels(held);
            SetLastError(kLinkOnTheWay);
            return false;
        }
        level[i] = path[i];
        if (held->count == sizeof held->level / sizeof held->level[0])
            break; // no path of kMaxPath bytes has more
    }
    return true;
}

bool SysIsLinkRefusedError(uint32_t error) {
    return error == kLinkOnTheWay;
}

static BOOL MakeDirectory(const char* path) {
    return CreateDirectoryA(path, NULL);
}

// call(path) with each level below the folder held; true when it succeeds.
static bool CallBelow(const char* path, size_t folder, BOOL (*call)(const char*)) {
    HeldLevels held;
    if (!HoldLevels(path, folder, &held))
        return false;
    bool done = call(path) != FALSE;
    LetLevels(&held);
    return done;
}

bool SysCreateDirectory(const char* path, size_t folder) {
    SYS_FAULT_POINT(return false);
    return CallBelow(path, folder, MakeDirectory);
}

// Removes the directory at path, never a link or junction there: wine would remove the
// directory that a Unix link leads to.
static BOOL RemoveDirectoryNamed(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetLastError(kLinkOnTheWay);
        return FALSE;
    }
    return RemoveDirectoryA(path);
}

bool SysRemoveDirectory(const char* path, size_t folder) {
    SYS_FAULT_POINT(return false);
    return CallBelow(path, folder, RemoveDirectoryNamed);
}

void SysMakeExecutable(const char*) {}

bool SysSetFileMode(const char*, uint32_t) {
    return true;
}

bool SysPlaceFile(const char* from, const char* to, size_t folder) {
    SYS_FAULT_POINT(return false);
    HeldLevels held;
    if (!HoldLevels(to, folder, &held))
        return false;
    // without MOVEFILE_REPLACE_EXISTING: an existing file stays
    bool placed = MoveFileA(from, to) != FALSE;
    LetLevels(&held);
    return placed;
}

SysNameHolds SysLookAtName(const char* path, size_t folder) {
    SYS_FAULT_POINT(return kNameOther);
    HeldLevels held;
    if (!HoldLevels(path, folder, &held)) {
        DWORD error = GetLastError();
        // a level missing: so is the name
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kNameFree
                                                                              : kNameOther;
    }
    DWORD attributes = GetFileAttributesA(path);
    SysNameHolds holds = kNameOther;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            holds = kNameFree;
    } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // a link or junction (wine reports a Unix link to a directory so) is never entered
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        holds = kNameDirectory;
    } else if (!(attributes & FILE_ATTRIBUTE_DEVICE)) {
        holds = kNameFile;
    }
    LetLevels(&held);
    return holds;
}

// Opens what path names itself, file or directory, a reparse point not followed.
static HANDLE OpenItself(const char* path, DWORD access) {
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                       NULL);
}

// The identity of the regular file or directory that handle, opened by OpenItself at path, has
// open; false for a reparse point (a link or junction), also where wine reports one only by
// its name.
static bool HandleId(HANDLE handle, const char* path, SysFileId* id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return false;
    DWORD named = GetFileAttributesA(path);
    if (named == INVALID_FILE_ATTRIBUTES)
        return false;
    if (((info.dwFileAttributes | named) & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetLastError(kLinkOnTheWay);
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    id->directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    id->volume = info.dwVolumeSerialNumber;
    id->index = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    // Wine gives a new file the index of one just removed: the time a file was made tells
    // them apart. (Wine moves a directory's as entries come and go: a directory goes by index.)
    id->birth = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    ? 0
                    : ((uint64_t)info.ftCreationTime.dwHighDateTime << 32) |
                          info.ftCreationTime.dwLowDateTime;
    return true;
}

bool SysGetFileId(const char* path, size_t folder, SysFileId* id) {
    SYS_FAULT_POINT(return false);
    HeldLevels held;
    if (!HoldLevels(path, folder, &held))
        return false;
    HANDLE handle = OpenItself(path, FILE_READ_ATTRIBUTES);
    bool known = handle != INVALID_HANDLE_VALUE && HandleId(handle, path, id);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    LetLevels(&held);
    return known;
}

bool SysRemoveIfSame(const char* path, size_t folder, const SysFileId* id) {
    SYS_FAULT_POINT(return false);
    HeldLevels held;
    if (!HoldLevels(path, folder, &held))
        return false;
    // the identity is checked, and the removal asked for, on the one handle: nothing can take
    // the name in between
    HANDLE handle = OpenItself(path, DELETE | FILE_READ_ATTRIBUTES);
    SysFileId found;
    FILE_DISPOSITION_INFO removal = {TRUE};
    bool removed =
        handle != INVALID_HANDLE_VALUE && HandleId(handle, path, &found) &&
        found.directory == id->directory && found.volume == id->volume &&
        found.index == id->index && (id->birth == 0 || found.birth == id->birth) &&
        SetFileInformationByHandle(handle, FileDispositionInfo, &removal, sizeof removal);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    LetLevels(&held);
    return removed;
}

SysFile SysCreateNewForAppend(const char* path) {
    SYS_FAULT_POINT(return kNoFile);
    HANDLE h = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    return h == INVALID_HANDLE_VALUE ? kNoFile : (SysFile)h;
}

bool SysOwnedByUser(SysFile) {
    SYS_FAULT_POINT(return false);
    return true;
}

bool SysHeldElsewhere(SysFile) {
    SYS_FAULT_POINT(return true);
    return false;
}

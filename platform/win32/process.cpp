// The launcher's own process, libraries and the child process on Windows.
#include <windows.h>

#include "launcher/command_line.h"
#include "platform.h"
#include "system_library.h"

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

void SysUnlockFolder(SysFolderLock lock) {
    SYS_FAULT_POINT_VOID();
    ReleaseMutex((HANDLE)lock);
    CloseHandle((HANDLE)lock);
}

// A GUI program gets no console signals: nothing to hold.
void SysHoldStopRequests(void) {}

uint32_t SysStopRequested(void) {
    return 0;
}

uint32_t SysLastError(void) {
    return GetLastError();
}

void SysSetLastError(uint32_t error) {
    SetLastError(error);
}

void SysErrorText(uint32_t error, char* store, uint32_t size) {
    if (size == 0)
        return;
    store[0] = '\0';
    if (error == 0)
        return;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                             error, 0, store, size, NULL);
    // without its line end
    while (n > 0 && (store[n - 1] == '\r' || store[n - 1] == '\n' || store[n - 1] == ' '))
        store[--n] = '\0';
}

void SysWriteDiagnosis(const char* line) {
    SYS_FAULT_POINT_VOID();
    OutputDebugStringA(line);
}

// user32 is bound only when a box is to be shown: loading it sets up the window system, which
// a run that succeeds never needs.
typedef int(WINAPI* MessageBoxCall)(HWND, LPCSTR, LPCSTR, UINT);

void SysShowErrorBox(const char* text, const char* caption) {
    SYS_FAULT_POINT_VOID();
    HMODULE user32 = LoadSystemLibrary("user32.dll");
    MessageBoxCall messageBox =
        user32 != NULL ? (MessageBoxCall)(void*)GetProcAddress(user32, "MessageBoxA") : NULL;
    if (messageBox != NULL)
        messageBox(NULL, text, caption, MB_OK);
}

void SysSleep(uint32_t milliseconds) {
    SYS_FAULT_POINT_VOID();
    Sleep(milliseconds);
}

SysModule SysLoadLibrary(const char* path) {
    SYS_FAULT_POINT(return NULL);
    return (SysModule)LoadLibraryA(path);
}

void* SysGetProcAddress(SysModule module, const char* name) {
    SYS_FAULT_POINT(return NULL);
    return (void*)GetProcAddress((HMODULE)module, name);
}

void SysFreeLibrary(SysModule module) {
    SYS_FAULT_POINT_VOID();
    FreeLibrary((HMODULE)module);
}

// The program gets the launcher's own startup information. Where the launcher has standard
// handles that its startup information does not name (wine gives a GUI program started from a
// pipe or a file its handles without STARTF_USESTDHANDLES), they are named for the program: a
// console program would otherwise write to a console of its own, and its output would be lost.
static void NameStandardHandles(STARTUPINFOA* startup) {
    if (startup->dwFlags & STARTF_USESTDHANDLES)
        return;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (output == NULL || output == INVALID_HANDLE_VALUE)
        return;
    startup->dwFlags |= STARTF_USESTDHANDLES;
    startup->hStdInput = input;
    startup->hStdOutput = output;
    startup->hStdError = error;
}

// The longest command line that Windows hands a program, in characters (UTF-16 code units):
// 32,767 with the terminator. And a store that holds it in UTF-8, where a character takes up to
// three bytes (four for two units), with the program's path in front.
enum {
    kCommandLineCharacters = 32766,
    kCommandLineStore = 3 * kCommandLineCharacters + kMaxPath + 4,
};

bool SysStartProcess(const char* path, SysProcess* process) {
    process->process = 0;
    process->job = 0;
    SYS_FAULT_POINT(return false);
    // The program's command line: the quoted path, then the launcher's arguments as they were
    // given, the blank before them included; as long as Windows takes one.
    static char commandLine[kCommandLineStore];
    if (!BuildChildCommandLine(path, FindArgumentTail(GetCommandLineA()), commandLine,
                               sizeof commandLine) ||
        CommandLineCharacters(commandLine) > kCommandLineCharacters) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    NameStandardHandles(&startup);
    // The program runs in a job of its own, which every process it starts joins too, so that
    // the launcher can wait for all of them. It starts suspended until it is in the job; where
    // no job can be had (an older system that does not nest them), it runs without.
    HANDLE job = CreateJobObjectA(NULL, NULL);
    PROCESS_INFORMATION info;
    if (!CreateProcessA(path, commandLine, NULL, NULL, TRUE,
                        NORMAL_PRIORITY_CLASS | (job != NULL ? CREATE_SUSPENDED : 0), NULL, NULL,
                        &startup, &info)) {
        DWORD error = GetLastError();
        if (job != NULL)
            CloseHandle(job);
        SetLastError(error);
        return false;
    }
    if (job != NULL && !AssignProcessToJobObject(job, info.hProcess)) {
        CloseHandle(job);
        job = NULL;
    }
    if (job != NULL)
        ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    process->process = (intptr_t)info.hProcess;
    process->job = (intptr_t)job;
    return true;
}

enum { kJobListSize = 64 };

// The processes of the job as it lists them: ids, up to kJobListSize at once.
struct JobList {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[kJobListSize - 1];
};

void SysWaitProcess(SysProcess* process) {
    SYS_FAULT_POINT_VOID();
    WaitForSingleObject((HANDLE)process->process, INFINITE);
    // Then every process left in the job, each waited for in turn, until none is listed that
    // still runs (a listed process that cannot be opened has ended).
    HANDLE job = (HANDLE)process->job;
    if (job == NULL)
        return;
    for (;;) {
        JobList jobs;
        jobs.list.NumberOfAssignedProcesses = kJobListSize;
        jobs.list.NumberOfProcessIdsInList = 0;
        if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &jobs, sizeof jobs,
                                       NULL) &&
            GetLastError() != ERROR_MORE_DATA)
            return;
        bool waited = false;
        for (DWORD i = 0; i < jobs.list.NumberOfProcessIdsInList; ++i) {
            HANDLE member = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)jobs.list.ProcessIdList[i]);
            if (member == NULL)
                continue;
            if (WaitForSingleObject(member, 0) == WAIT_TIMEOUT) {
                WaitForSingleObject(member, INFINITE);
                waited = true;
            }
            CloseHandle(member);
        }
        if (!waited)
            return;
    }
}

bool SysGetExitCode(SysProcess* process, uint32_t* code) {
    SYS_FAULT_POINT(return false);
    DWORD exitCode = 0;
    if (!GetExitCodeProcess((HANDLE)process->process, &exitCode))
        return false;
    *code = exitCode;
    return true;
}

void SysCloseProcess(SysProcess* process) {
    SYS_FAULT_POINT_VOID();
    CloseHandle((HANDLE)process->process);
    if (process->job != 0)
        CloseHandle((HANDLE)process->job);
}

// The packaged program as a child process (Windows): started with the launcher's arguments
// in a job, waited for with everything it started, its exit code read.
#include <windows.h>

#include "command_line.h"
#include "platform.h"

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

// Threads for the launcher's workers (Windows): kernel32's own, as the launcher has no C run-time.
#include <windows.h>

#include "platform.h"

// A one-mebibyte stack, reserved as address space rather than committed at once.
enum { kThreadStack = 1 << 20 };

uint32_t SysProcessorCount(void) {
    SYS_FAULT_POINT(return 1);
    DWORD_PTR process = 0, system = 0;
    uint32_t count = 0;
    // Counts the set bits of the affinity mask, clearing the lowest each step: a mask of binary
    // 1011 gives 3.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1)
            ++count;
    // A failed call or an empty mask falls back to the system's count; the result is at least 1.
    if (count == 0) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        count = info.dwNumberOfProcessors;
    }
    return count > 0 ? count : 1;
}

static DWORD WINAPI ThreadStart(LPVOID started) {
    SysThread* thread = (SysThread*)started;
    thread->routine(thread->context);
    return 0;
}

bool SysStartThread(void (*routine)(void* context), void* context, SysThread* thread) {
    thread->routine = routine;
    thread->context = context;
    thread->handle = 0;
    SYS_FAULT_POINT(return false);
    // The new thread reads routine and context from thread itself, so that struct must stay in
    // place until SysJoinThread.
    HANDLE handle = CreateThread(NULL, kThreadStack, ThreadStart, thread,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    if (handle == NULL)
        return false;
    thread->handle = (intptr_t)handle;
    return true;
}

void SysJoinThread(SysThread* thread) {
    WaitForSingleObject((HANDLE)thread->handle, INFINITE);
    CloseHandle((HANDLE)thread->handle);
}

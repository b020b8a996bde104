// Threads of the C library for the launcher's workers (posix).
#include <pthread.h>
#include <sched.h>

#include "platform.h"

// Each worker's stack size: 1 << 20 bytes, that is 1 MiB.
enum { kThreadStack = 1 << 20 };

uint32_t SysProcessorCount(void) {
    SYS_FAULT_POINT(return 1);
    cpu_set_t allowed;
    // Counts only the processors this process may run on, not the whole machine's, and gives 1
    // when that set cannot be read or is empty, so callers always get at least one.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    int count = CPU_COUNT(&allowed);
    return count > 0 ? (uint32_t)count : 1;
}

// The new thread reads routine and context through the SysThread's address, so that SysThread must
// outlive the start.
static void* ThreadStart(void* started) {
    SysThread* thread = (SysThread*)started;
    thread->routine(thread->context);
    return NULL;
}

bool SysStartThread(void (*routine)(void* context), void* context, SysThread* thread) {
    thread->routine = routine;
    thread->context = context;
    // routine and context are set before the thread exists, and thread->thread stays 0 on every
    // failure.
    thread->thread = 0;
    SYS_FAULT_POINT(return false);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setstacksize(&attributes, kThreadStack);
    pthread_t id;
    int error = pthread_create(&id, &attributes, ThreadStart, thread);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return false;
    thread->thread = (uintptr_t)id;
    return true;
}

// Waits for the routine to return; the routine's result is dropped.
void SysJoinThread(SysThread* thread) {
    pthread_join((pthread_t)thread->thread, NULL);
}

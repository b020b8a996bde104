// Memory on posix systems.
#include <stdlib.h>

#include "platform.h"

void* SysAllocZeroed(size_t count) {
    SYS_FAULT_POINT(return NULL);
    return calloc(1, count);
}

// Not a fault point: no caller can notice a free that failed, which would only leak (and the
// sanitizers' build would report the leak as a fault of its own).
void SysFree(void* block) {
    free(block);
}

// Pausing the launcher (posix).
#include <errno.h>
#include <time.h>

#include "platform.h"

// A signal that cuts the pause short leaves the unslept rest in pause, and the loop sleeps that
// rest.
void SysSleep(uint32_t milliseconds) {
    SYS_FAULT_POINT_VOID();
    struct timespec pause = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

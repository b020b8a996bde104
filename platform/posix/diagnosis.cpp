// What went wrong, for the diagnosis: the system's error codes, their text, and the diagnosis
// line itself (posix).
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform.h"

void SysSetLastError(uint32_t error) {
    errno = (int)error;
}

uint32_t SysLastError(void) {
    return (uint32_t)errno;
}

void SysErrorText(uint32_t error, char* store, uint32_t size) {
    if (size == 0)
        return;
    snprintf(store, size, "%s", error != 0 ? strerror((int)error) : "");
}

// One line on standard error, whole or not at all.
void WriteErrorLine(const char* text) {
    size_t length = strlen(text);
    if (write(2, text, length) == (ssize_t)length)
        (void)!write(2, "\n", 1);
}

void SysWriteDiagnosis(const char* line) {
    SYS_FAULT_POINT_VOID();
    WriteErrorLine(line);
}

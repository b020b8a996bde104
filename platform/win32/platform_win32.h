// Services that only the Windows flavour has: resources of the own executable and LZ32.
#pragma once

#include <stdint.h>

// Finds the bytes of resource (type, id) of the running executable, any language, and their
// size (left as they were unless found).
enum SysResourceFound {
    kResourceFound,
    kResourceMissing,
    kResourceUnreadable // the resources could not be read: the system's reason in SysLastError
};
SysResourceFound SysFindResource(uint16_t type, uint16_t id, const unsigned char** bytes,
                                 uint32_t* size);

// LZ32 services. Handles are 0 or more, failures negative. Files are opened by handle rather
// than by name, which lifts LZ32's 128-character limit on names.
int32_t SysLzOpenRead(const char* path);
int32_t SysLzCreate(const char* path);
int32_t SysLzCopy(int32_t source, int32_t destination);
void SysLzClose(int32_t handle);

// True in the launcher built for the console subsystem (read from the running image's header):
// its error text and diagnosis go to standard error, where a console user reads them.
bool RunsOnConsole(void);

// One line on standard error, whole or not at all (a missing handle takes nothing).
void WriteErrorLine(const char* text);

// Shows the error box that SysShowErrorBox held back, with line beneath its text (an empty line
// leaves the text alone); nothing when none is held.
void ShowHeldErrorBox(const char* line);

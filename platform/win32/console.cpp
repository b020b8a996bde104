// Whether the running launcher is the console one (Windows): the same code serves both
// subsystems, and the image's own header says which one this is.
#include <windows.h>

#include "platform_win32.h"

bool RunsOnConsole(void) {
    const unsigned char* image = (const unsigned char*)GetModuleHandleA(NULL);
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)image;
    const IMAGE_NT_HEADERS* headers = (const IMAGE_NT_HEADERS*)(image + dos->e_lfanew);
    return headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

void WriteErrorLine(const char* text) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == NULL || error == INVALID_HANDLE_VALUE)
        return;
    DWORD length = 0, written = 0;
    while (text[length] != '\0')
        ++length;
    if (WriteFile(error, text, length, &written, NULL) && written == length)
        WriteFile(error, "\r\n", 2, &written, NULL);
}

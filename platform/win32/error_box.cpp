// The launcher's one window: the error box (Windows).
#include <windows.h>

#include "platform.h"
#include "system_library.h"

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

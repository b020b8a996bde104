// The launcher's one window: the error box (Windows), with the diagnosis line beneath its text.
// The console launcher writes the text to standard error instead.
#include <windows.h>

#include "platform.h"
#include "platform_win32.h"
#include "system_library.h"
#include "text.h"

// user32 is bound only when a box is to be shown: loading it sets up the window system, which
// a run that succeeds never needs.
typedef int(WINAPI* MessageBoxCall)(HWND, LPCSTR, LPCSTR, UINT);

// The box waits for the diagnosis line that the launcher writes right after it, so that the
// user reads the reason too (the debugger's output, where the line also goes, is seen by few).
static const char* g_heldText = NULL;
static const char* g_heldCaption = NULL;

void SysShowErrorBox(const char* text, const char* caption) {
    SYS_FAULT_POINT_VOID();
    if (RunsOnConsole()) {
        WriteErrorLine(text);
        return;
    }
    g_heldText = text;
    g_heldCaption = caption;
}

void ShowHeldErrorBox(const char* line) {
    if (g_heldText == NULL)
        return;
    static char text[4 * kMaxPath + 256];
    size_t length = 0;
    text[0] = '\0';
    // the box's own text always, the line beneath it only whole (the store holds any the
    // launcher writes)
    if (!AppendText(text, sizeof text, &length, g_heldText))
        text[0] = '\0';
    size_t textLength = length;
    if (line[0] != '\0' && !(AppendText(text, sizeof text, &length, "\n\n") &&
                             AppendText(text, sizeof text, &length, line)))
        text[textLength] = '\0';
    const char* caption = g_heldCaption;
    g_heldText = NULL;
    HMODULE user32 = LoadSystemLibrary("user32.dll");
    MessageBoxCall messageBox =
        user32 != NULL ? (MessageBoxCall)(void*)GetProcAddress(user32, "MessageBoxA") : NULL;
    if (messageBox != NULL)
        messageBox(NULL, text, caption, MB_OK);
}

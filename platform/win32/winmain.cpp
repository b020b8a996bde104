// The Windows entry point.
#include <windows.h>

#include "platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return (int)RunLauncher();
}

// Holds wine's desktop open for a test run. Wine starts its desktop process for the first
// program that needs a window (the launcher's error box) and ends it a second after the last
// program that has one ends; started by a test's run, the desktop process inherits that run's
// standard error and keeps it open as long as other runs keep the desktop in use, so the test
// waits for the pipe's end far past the run's. Started once per server by wine_prefix.sh, with
// no output of the tests, this program keeps one desktop process for every run.
// Usage: desktop.exe READY-FILE; the file is made once the desktop is up.
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc < 2 || GetDesktopWindow() == NULL)
        return 1;
    FILE* ready = fopen(argv[1], "w");
    if (ready == NULL)
        return 1;
    fclose(ready);
    Sleep(INFINITE);
    return 0;
}

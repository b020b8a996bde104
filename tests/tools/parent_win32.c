// Starts a program with a literal command line read from a file (wine re-quotes arguments
// given from a shell) and writes the child's full 32-bit exit code, in hex, to a second file.
// Usage: parent.exe [--wide] COMMAND-LINE-FILE EXIT-CODE-FILE
// The command line goes through CreateProcessA byte for byte; with --wide it is read as UTF-8
// and goes through CreateProcessW, as a program that speaks UTF-16 starts another.
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
    int wide = argc == 4 && strcmp(argv[1], "--wide") == 0;
    if (argc != 3 + wide)
        return 2;
    const char* commandFile = argv[1 + wide];
    const char* codeFile = argv[2 + wide];
    static char command[4 * 32768];
    static wchar_t wideCommand[32768 + 1];
    FILE* in = fopen(commandFile, "rb");
    if (in == NULL)
        return 3;
    size_t n = fread(command, 1, sizeof command - 1, in);
    fclose(in);
    command[n] = '\0';
    STARTUPINFOA si;
    STARTUPINFOW siw;
    PROCESS_INFORMATION pi;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    memset(&siw, 0, sizeof siw);
    siw.cb = sizeof siw;
    if (wide) {
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, command, -1, wideCommand,
                                32768 + 1) == 0)
            return 6;
        if (!CreateProcessW(NULL, wideCommand, NULL, NULL, TRUE, 0, NULL, NULL, &siw, &pi))
            return 4;
    } else if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
        return 4;
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    FILE* out = fopen(codeFile, "w");
    if (out == NULL)
        return 5;
    fprintf(out, "%08lx\n", (unsigned long)code);
    fclose(out);
    return 0;
}

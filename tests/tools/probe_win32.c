// The Windows probe program (see probe_common.h). With SXE_PROBE_HOLD_MS it first starts a
// detached copy of itself ("--hold FILE MS READY") that opens the launcher's manifest file
// without sharing, holds it for MS milliseconds and then exits. With SXE_PROBE_WIDE it reads
// its command line, its own path and its files through the UTF-16 calls, as a program that
// knows no code page does, and reports them in UTF-8.
#include <windows.h>

#include "probe_common.h"

// Walks root\relative depth first through the ANSI find calls. Each folder gets a "dir=" line
// before its contents, and each other entry goes to ReportFile. Names are written relative to root
// with '/' separators, the same form of "dir=" line that the posix probe writes.
static void List(FILE* out, const char* root, const char* relative) {
    char pattern[MAX_PATH * 2];
    // For example, root "C:\p" with relative "" gives "C:\p\*", and with relative "lib" gives
    // "C:\p\lib\*".
    snprintf(pattern, sizeof pattern, "%s\\%s%s*", root, relative, *relative ? "\\" : "");
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern, &found);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        // The find calls list "." and ".." as well, and following them would recurse without end.
        if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0)
            continue;
        char rel[MAX_PATH * 2], full[MAX_PATH * 3];
        snprintf(rel, sizeof rel, "%s%s%s", relative, *relative ? "\\" : "", found.cFileName);
        snprintf(full, sizeof full, "%s\\%s", root, rel);
        char shown[MAX_PATH * 2];
        // Only the reported copy gets '/' separators. rel keeps its backslashes because it is
        // joined to root again for the recursive call.
        strcpy(shown, rel);
        for (char* p = shown; *p; ++p)
            if (*p == '\\')
                *p = '/';
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            fprintf(out, "dir=%s\n", shown);
            List(out, root, rel);
        } else {
            ReportFile(out, full, shown);
        }
    } while (FindNextFileA(h, &found));
    FindClose(h);
}

// text in UTF-8, in a store of its own for each of the last four calls.
static const char* Utf8(const wchar_t* text) {
    // Four stores let up to four results be in use at once, as when two calls feed one fprintf;
    // the fifth call overwrites the first one's store. Each store holds 4 × 32768 bytes. UTF-8
    // needs at most three bytes per UTF-16 unit, so a 32768-unit text fits.
    static char stores[4][4 * 32768];
    static int next;
    char* store = stores[next++ % 4];
    // A length of -1 converts through the terminator, so the store comes back terminated. On any
    // failure the result is "" rather than leftover bytes.
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, store, sizeof stores[0], NULL, NULL) == 0)
        store[0] = '\0';
    return store;
}

static void ListWide(FILE* out, const wchar_t* root, const wchar_t* relative) {
    wchar_t pattern[MAX_PATH * 2];
    _snwprintf(pattern, MAX_PATH * 2, L"%ls\\%ls%ls*", root, relative, *relative ? L"\\" : L"");
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(pattern, &found);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0)
            continue;
        wchar_t rel[MAX_PATH * 2], full[MAX_PATH * 3];
        _snwprintf(rel, MAX_PATH * 2, L"%ls%ls%ls", relative, *relative ? L"\\" : L"",
                   found.cFileName);
        _snwprintf(full, MAX_PATH * 3, L"%ls\\%ls", root, rel);
        char shown[MAX_PATH * 4];
        // The result is copied at once because Utf8's store is reused four calls later, and the
        // recursion makes more calls.
        strcpy(shown, Utf8(rel));
        for (char* p = shown; *p; ++p)
            if (*p == '\\')
                *p = '/';
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            fprintf(out, "dir=%s\n", shown);
            ListWide(out, root, rel);
        } else {
            // The file is opened by its wide name, so names outside the code page still open. A
            // file that will not open is reported with size 0 and CRC 0.
            FILE* f = _wfopen(full, L"rb");
            unsigned long size = 0, crc = 0;
            if (f != NULL) {
                crc = Crc32(f, &size);
                fclose(f);
            }
            // Writes the UTF-8 name, the size in decimal and the CRC-32 as eight hex digits.
            fprintf(out, "file=%s %lu %08lx\n", shown, size, crc);
        }
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

// Declared ahead because ReportWide passes it to FinishReport before its definition.
static void Pause(unsigned long milliseconds);

// The report of SXE_PROBE_WIDE (see above).
static int ReportWide(const char* reportPath) {
    // Static, which keeps 64 KiB of wide characters off the stack. Cutting at the last backslash
    // leaves the folder of the program.
    static wchar_t dir[32768];
    GetModuleFileNameW(NULL, dir, 32768);
    wchar_t* slash = wcsrchr(dir, L'\\');
    if (slash != NULL)
        *slash = L'\0';
    FILE* out = fopen(reportPath, "w");
    if (out == NULL)
        return 120;
    // The whole wide command line is written as hex of its UTF-8 form, so every byte reaches the
    // report unchanged.
    WriteHex(out, "cmdline", Utf8(GetCommandLineW()));
    fprintf(out, "self=%s\n", Utf8(dir));
    ListWide(out, dir, L"");
    return FinishReport(out, Pause);
}

// Opens file with a share mode of 0, so other opens of it fail while the handle is held. Then it
// writes "held" or "fail" to ready. The ready file is created only after the open attempt, so a
// parent that waits for it knows the hold is already in place. It sleeps ms and returns 0 whether
// or not the open succeeded.
static int Hold(const char* file, DWORD ms, const char* ready) {
    HANDLE h = CreateFileA(file, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    HANDLE r =
        CreateFileA(ready, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (r != INVALID_HANDLE_VALUE) {
        DWORD w;
        WriteFile(r, h == INVALID_HANDLE_VALUE ? "fail" : "held", 4, &w, NULL);
        CloseHandle(r);
    }
    Sleep(ms);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return 0;
}

// The launcher's manifest file: the one "sxe" temporary left while the program runs.
static int FindTemporary(const char* dir, char* name, size_t size) {
    char pattern[MAX_PATH * 2];
    snprintf(pattern, sizeof pattern, "%s\\sxe*.tmp", dir);
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern, &found);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    snprintf(name, size, "%s\\%s", dir, found.cFileName);
    FindClose(h);
    return 1;
}

// Starts a copy of the probe that lives on by itself.
static int StartDetached(const char* self, char* command) {
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    if (!CreateProcessA(self, command, NULL, NULL, FALSE, DETACHED_PROCESS, NULL, NULL, &si, &pi))
        return 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 1;
}

// Does nothing when no manifest is found or the copy fails to start. Otherwise it polls for the
// ready file up to 500 times at 10 ms, about five seconds, so the report is normally written only
// after the hold has begun. After five seconds it goes on regardless.
static void StartHolder(const char* self, const char* dir, const char* ms, const char* report) {
    char manifest[MAX_PATH * 2], ready[MAX_PATH * 2], command[MAX_PATH * 8];
    if (!FindTemporary(dir, manifest, sizeof manifest))
        return;
    snprintf(ready, sizeof ready, "%s.ready", report);
    // Every path is quoted so that spaces survive, which gives argc 5, the count main checks for
    // "--hold".
    snprintf(command, sizeof command, "\"%s\" --hold \"%s\" %s \"%s\"", self, manifest, ms, ready);
    if (!StartDetached(self, command))
        return;
    for (int i = 0; i < 500 && GetFileAttributesA(ready) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(10);
}

static void Pause(unsigned long milliseconds) {
    Sleep((DWORD)milliseconds);
}

// Gives argc 4 for main's "--helper" check. The copy is not waited on, and a failed start is
// ignored.
static void StartHelper(const char* self, const char* dir, const char* file, const char* out) {
    char full[MAX_PATH * 2], command[MAX_PATH * 8];
    snprintf(full, sizeof full, "%s\\%s", dir, file);
    snprintf(command, sizeof command, "\"%s\" --helper \"%s\" \"%s\"", self, full, out);
    StartDetached(self, command);
}

// Starts the program at path (a package, say its own) without SXE_PROBE_AGAIN, waits for it,
// and gives its exit code plus one.
static int RunAgain(const char* path) {
    char command[MAX_PATH * 2];
    snprintf(command, sizeof command, "\"%s\"", path);
    // Removed before the start so the child, which inherits this environment, does not run
    // RunAgain in turn.
    SetEnvironmentVariableA("SXE_PROBE_AGAIN", NULL);
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi))
        return 121;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 121;
    // code stays 121 if the exit code cannot be read. Either way the result is the code plus one,
    // so a child that exits with 0 gives 1.
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)code + 1;
}

int main(int argc, char** argv) {
    const char* again = getenv("SXE_PROBE_AGAIN");
    if (again != NULL)
        return RunAgain(again);
    // The switches are checked before SXE_PROBE_REPORT. The detached copies inherit the
    // environment, so without this order they would write the report themselves.
    if (argc == 5 && strcmp(argv[1], "--hold") == 0)
        return Hold(argv[2], (DWORD)strtoul(argv[3], NULL, 10), argv[4]);
    if (argc == 4 && strcmp(argv[1], "--helper") == 0)
        return RunHelper(argv[2], argv[3], Pause);
    const char* reportPath = getenv("SXE_PROBE_REPORT");
    if (reportPath == NULL)
        return ProbeExitCode();
    // The wide report skips the actions, the holder and the helper.
    if (getenv("SXE_PROBE_WIDE") != NULL)
        return ReportWide(reportPath);
    char self[MAX_PATH], dir[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    strcpy(dir, self);
    char* slash = strrchr(dir, '\\');
    if (slash != NULL)
        *slash = '\0';

    ApplyProbeActions(dir, '\\');
    const char* hold = getenv("SXE_PROBE_HOLD_MS");
    // The holder starts before the report is opened, so the manifest is held while the report is
    // being written.
    if (hold != NULL)
        StartHolder(self, dir, hold, reportPath);
    const char* helper = getenv("SXE_PROBE_HELPER");
    const char* helperOut = getenv("SXE_PROBE_HELPER_OUT");
    if (helper != NULL && helperOut != NULL)
        StartHelper(self, dir, helper, helperOut);

    FILE* out = fopen(reportPath, "w");
    if (out == NULL)
        return 120;
    // Unlike on posix, there are no separate arg lines: the command line goes into the report
    // whole, as one hex value.
    WriteHex(out, "cmdline", GetCommandLineA());
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    fprintf(out, "cwd=%s\n", cwd);
    const char* env = getenv("SXE_PROBE_ENV");
    fprintf(out, "env=%s\n", env ? env : "");
    fprintf(out, "self=%s\n", dir);
    List(out, dir, "");
    return FinishReport(out, Pause);
}

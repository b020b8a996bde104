// The posix probe program (see probe_common.h). SXE_PROBE_SLEEP_MS makes it wait before it
// ends, after writing "started" to the report, for the signal tests.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "probe_common.h"

static void List(FILE* out, const char* root, const char* relative) {
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s/%s", root, relative);
    DIR* dir = opendir(path);
    if (dir == NULL)
        return;
    struct dirent* e;
    while ((e = readdir(dir)) != NULL) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        char rel[PATH_MAX], full[PATH_MAX];
        snprintf(rel, sizeof rel, "%s%s%s", relative, *relative ? "/" : "", e->d_name);
        snprintf(full, sizeof full, "%s/%s", root, rel);
        struct stat st;
        if (lstat(full, &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            fprintf(out, "dir=%s\n", rel);
            List(out, root, rel);
        } else {
            ReportFile(out, full, rel);
        }
    }
    closedir(dir);
}

static void Pause(unsigned long milliseconds) {
    struct timespec t = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

// Starts the program at path (a package, say its own) without SXE_PROBE_AGAIN, waits for it,
// and gives its exit code plus one.
static int RunAgain(const char* path) {
    char program[PATH_MAX];
    snprintf(program, sizeof program, "%s", path);
    unsetenv("SXE_PROBE_AGAIN");
    pid_t child = fork();
    if (child == 0) {
        execl(program, program, (char*)NULL);
        _exit(121);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 121;
    return WEXITSTATUS(status) + 1;
}

int main(int argc, char** argv) {
    const char* again = getenv("SXE_PROBE_AGAIN");
    if (again != NULL)
        return RunAgain(again);
    const char* reportPath = getenv("SXE_PROBE_REPORT");
    if (reportPath == NULL)
        return ProbeExitCode();
    // Its own folder: from the kernel's link, else (an emulator cannot resolve the link once the
    // program's file is gone) from the name it was started by, which the launcher makes full.
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    if (n <= 0)
        snprintf(self, sizeof self, "%s", argv[0]);
    char* slash = strrchr(self, '/');
    if (slash != NULL)
        *slash = '\0';

    ApplyProbeActions(self, '/');
    const char* helper = getenv("SXE_PROBE_HELPER");
    const char* helperOut = getenv("SXE_PROBE_HELPER_OUT");
    if (helper != NULL && helperOut != NULL) {
        char full[PATH_MAX * 2];
        snprintf(full, sizeof full, "%s/%s", self, helper);
        if (fork() == 0)
            _exit(RunHelper(full, helperOut, Pause));
    }

    FILE* out = fopen(reportPath, "w");
    if (out == NULL)
        return 120;
    fprintf(out, "argc=%d\n", argc);
    for (int i = 0; i < argc; ++i)
        WriteHex(out, "arg", argv[i]);
    char cwd[PATH_MAX];
    fprintf(out, "cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    const char* env = getenv("SXE_PROBE_ENV");
    fprintf(out, "env=%s\n", env ? env : "");
    fprintf(out, "self=%s\n", self);
    List(out, self, "");
    return FinishReport(out, Pause);
}

// The launcher's entry: finds the package directory, runs the package, cleans up, and reports a
// failure with the error box, a line of diagnosis and its exit code.
#include "entry.h"

#include "cleanup.h"
#include "package/package_format.h"
#include "platform.h"
#include "text.h"

// The launcher's temporary files, as the system spells their names.
static bool IsOwnTemporary(const char* name) {
    return IsTemporaryName(name, kFlavourWindowsNames);
}

// "sxe: STEP PATH: REASON", as much of it as fits the store; for a run in a private folder,
// followed by " (in the private folder DIR, as the package's folder cannot be written)"; in a
// test build whose fault plan failed a call, by " [fault point: CALL]".
static void Diagnose(const Run* run) {
    char line[3 * kMaxPath + 128];
    char reason[kMaxPath];
    size_t length = 0;
    line[0] = '\0';
    if (run->failedReason != NULL)
        CopyText(reason, sizeof reason, run->failedReason);
    else
        SysErrorText(run->failedError, reason, sizeof reason);
    bool fits = AppendText(line, sizeof line, &length, "sxe: ") &&
                AppendText(line, sizeof line, &length,
                           run->failedStep != NULL ? run->failedStep : "failed");
    if (fits && run->failedPath[0] != '\0')
        fits = AppendText(line, sizeof line, &length, " ") &&
               AppendText(line, sizeof line, &length, run->failedPath);
    if (fits && reason[0] != '\0')
        fits = AppendText(line, sizeof line, &length, ": ") &&
               AppendText(line, sizeof line, &length, reason);
    if (fits && run->privateFolder[0] != '\0')
        fits =
            AppendText(line, sizeof line, &length, " (in the private folder ") &&
            AppendText(line, sizeof line, &length, run->privateFolder) &&
            AppendText(line, sizeof line, &length, ", as the package's folder cannot be written)");
    const char* faulted = SysFaultedCall();
    if (fits && faulted != NULL)
        fits = AppendText(line, sizeof line, &length, " [fault point: ") &&
               AppendText(line, sizeof line, &length, faulted) &&
               AppendText(line, sizeof line, &length, "]");
    SysWriteDiagnosis(line);
}

uint32_t RunLauncher(void) {
    // the mark by which sxe-pack knows this image, kept in it by this one reference
    __asm__ volatile("" : : "r"(kLauncherMark));
    Run run;
    char modulePath[kMaxPath] = "";
    BeginRun(&run, modulePath);
    uint32_t length = SysGetModuleFileName(modulePath, kMaxPath);
    RunOutcome outcome = kExtractionFailed;
    uint32_t exitCode = 0;
    // A name that failed or did not fit gives no package directory to work in.
    if (length != 0 && length < kMaxPath) {
        int cut = -1;
        for (int i = 0; modulePath[i] != '\0'; ++i)
            if (modulePath[i] == kPathSeparator)
                cut = i;
        if (cut >= 0)
            modulePath[cut + 1] = '\0';
        run.folderLocked = SysLockFolder(modulePath, &run.folderLock);
        SysHoldStopRequests();
        SysDeleteFilesNamed(modulePath, kTemporaryPrefix, IsOwnTemporary);
        outcome = RunPackage(&run, &exitCode);
        CleanUpRun(&run);
    } else {
        NoteFailure(&run, "finding the launcher's own path", NULL, SysLastError());
    }
    switch (outcome) {
    case kProgramEnded:
        return exitCode;
    case kRunStopped:
        return kExitStopped + run.stopSignal;
    case kStartFailed:
        SysShowErrorBox(kErrorText, kErrorCaption);
        Diagnose(&run);
        return kExitCannotStart;
    default:
        SysShowErrorBox(kErrorText, kErrorCaption);
        Diagnose(&run);
        return kExitFailed;
    }
}

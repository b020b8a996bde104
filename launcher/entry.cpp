// The launcher's entry: finds the package directory, runs the package, cleans up, and reports a
// failure with the error box, a line of diagnosis and its exit code.
#include "entry.h"

#include "cleanup.h"
#include "journal.h"
#include "package/package_format.h"
#include "platform.h"
#include "text.h"

// "sxe: STEP PATH: REASON", as much of it as fits the store; for a run in a private folder,
// followed by " (in the private folder DIR, WHY)"; in a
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
        fits = AppendText(line, sizeof line, &length, " (in the private folder ") &&
               AppendText(line, sizeof line, &length, run->privateFolder) &&
               AppendText(line, sizeof line, &length, ", ") &&
               AppendText(line, sizeof line, &length, run->privateReason) &&
               AppendText(line, sizeof line, &length, ")");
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
        // the journal is named for the package; where its name does not fit, or holds what a
        // killed run's journal does not explain, the run works in its private folder
        if (!JoinText(run.journalPath, kMaxPath, modulePath, kJournalSuffix))
            run.privateReason = kNamesTaken;
        int cut = -1;
        for (int i = 0; modulePath[i] != '\0'; ++i)
            if (modulePath[i] == kPathSeparator)
                cut = i;
        if (cut >= 0)
            modulePath[cut + 1] = '\0';
        run.directoryLength = TextLength(modulePath);
        run.folderLocked = SysLockFolder(modulePath, &run.folderLock);
        SysHoldStopRequests();
        if (run.privateReason == NULL && !ClearKilledRun(modulePath, run.journalPath))
            run.privateReason = kNamesTaken;
        outcome = RunPackage(&run, &exitCode);
        // the folder's turn again, to remove what the run placed there
        if (run.journal != kNoFile && !run.folderLocked)
            run.folderLocked = SysLockFolder(modulePath, &run.folderLock);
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

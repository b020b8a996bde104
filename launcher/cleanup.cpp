// The clean-up, after the packaged program has ended or after a failure: what the run made goes
// again, and nothing else.
#include "cleanup.h"
#include "journal.h"
#include "run_blocks.h"
#include "text.h"

enum { kManifestDeleteAttempts = 100, kManifestRetryPause = 100 };

// Deletes a temporary file of the run, if it has one.
static void DeleteTemporary(char* path) {
    if (path[0] != '\0' && SysDeleteFile(path))
        path[0] = '\0';
}

// Removes the run's temporary files, entries and directories.
static void RemoveEntries(Run* run) {
    ReleasePlugin(run);
    DeleteTemporary(run->pluginFile);
    for (uint32_t w = 0; w < run->workerCount; ++w)
        DeleteTemporary(run->workers[w].staging);
    if (run->blocks != NULL) {
        RemoveBlockEntries(run);
        return;
    }
    if (run->manifestFile[0] != '\0') {
        // The program may have left a process behind that still holds the manifest file.
        for (int attempt = 0; attempt < kManifestDeleteAttempts; ++attempt) {
            if (SysDeleteFile(run->manifestFile))
                break;
            if (!run->manifestLoaded) // nobody else knows a file that was never read
                break;
            SysSleep(kManifestRetryPause);
        }
    }
    if (!run->manifestLoaded)
        return;

    // The entries come from memory, in manifest order.
    char line[kLineSize];
    char path[kMaxPath];
    for (uint32_t k = 0; k < run->entryCount; ++k)
        if (run->entries[k].placed && ManifestLineAt(&run->manifest, run->entries[k].line, line) &&
            EntryPath(run, line, path))
            SysRemoveIfSame(path, run->directoryLength, &run->entries[k].file);

    // Then the directories the run created, children before their parents; one that holds
    // anything else stays.
    for (uint32_t d = run->createdCount; d-- > 0;) {
        if (!ManifestLineAt(&run->manifest, run->createdLine[d], line))
            continue;
        line[run->createdLength[d]] = '\0';
        if (!EntryPath(run, line, path))
            continue;
        const SysFileId* made = &run->createdId[d];
        if (made->volume == 0 && made->index == 0)
            // made a moment before its identity could not be read
            SysRemoveDirectory(path, run->directoryLength);
        else
            SysRemoveIfSame(path, run->directoryLength, made);
    }
}

void CleanUpRun(Run* run) {
    RemoveEntries(run);
    EndJournal(run); // once all it lists is gone
    // last, the private folder, where the run made one; it stays if the program left anything
    if (run->privateFolder[0] != '\0')
        SysRemoveDirectory(run->privateFolder, TextLength(run->privateFolder));
}

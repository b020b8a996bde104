// The entries expanded side by side. The main thread has planned them (items found, directories
// made, paths checked); the workers take them in turn through one shared counter, and each
// keeps to its own temporary file, its own entries' fields and its own stack. The codecs are
// called from several threads at once: the plug-in's calls are independent by its contract,
// and the LZ codec says whether its own are (kLzExpandsInParallel).
#include "expand_entries.h"

#include "journal.h"
#include "package/package_item.h"
#include "text.h"

// Expands entry into its path through the worker's temporary file, which then takes the
// entry's name where it is free.
static bool ExtractEntry(RunWorker* worker, RunEntry* entry) {
    Run* run = worker->run;
    char name[kLineSize];
    char path[kMaxPath];
    // the plan read this line and joined this path before: both fit
    if (!ManifestLineAt(&run->manifest, entry->line, name) || !EntryPath(run, name, path)) {
        NoteFailure(run, "reading the manifest again", run->manifestFile, 0);
        return false;
    }
    if (!ItemIsSound(run, entry->id, entry->item, entry->size, name))
        return false;
    if (!ReserveTemporary(run, worker->staging))
        return false;
    CodecResult result;
    if (!ExpandItem(run, run->codec, entry->item, entry->size, worker->staging,
                    entry->checked ? entry->work : kCodecNoLimit, &result, path,
                    "it expands to more bytes than the package declares"))
        return false;
    if (entry->checked && (result.size != entry->work || result.crc != entry->expandedCrc)) {
        NoteFailureWhy(run, "expanding", path,
                       "its expanded bytes differ from what the package declares");
        return false;
    }
    if (!PlaceStaged(run, worker->staging, path, GetPackageItemMode(entry->id),
                     entry->id == kFirstEntryItem, &entry->file))
        return false;
    entry->placed = true;
    return true;
}

// A worker's loop: the next entry in order, until none is left, a failure is noted or a stop is
// requested (posix; a write fails once one is, so a worker stops within one write).
static void Work(void* context) {
    RunWorker* worker = (RunWorker*)context;
    Run* run = worker->run;
    while (!RunFailed(run) && SysStopRequested() == 0) {
        uint32_t next = __atomic_fetch_add(&run->nextEntry, 1, __ATOMIC_RELAXED);
        if (next >= run->entryCount || !ExtractEntry(worker, &run->entries[run->order[next]]))
            return;
    }
}

uint32_t WorkersFor(uint32_t tasks) {
    uint32_t count = SysProcessorCount();
    if (count > kMaxWorkers)
        count = kMaxWorkers;
    return count < tasks ? count : tasks;
}

void RunWorkers(Run* run, uint32_t wanted, void (*work)(void* worker)) {
    run->workerCount = 1;
    // the main thread is the first worker; a thread that cannot be started leaves its share to
    // the others
    for (uint32_t w = 1; w < wanted; ++w) {
        if (!SysStartThread(work, &run->workers[run->workerCount],
                            &run->workers[run->workerCount].thread))
            break;
        ++run->workerCount;
    }
    work(&run->workers[0]);
    for (uint32_t w = 1; w < run->workerCount; ++w)
        SysJoinThread(&run->workers[w].thread);
}

void ExpandEntries(Run* run) {
    bool one = kFaultPointsBuilt || (run->codec == ExpandWithLzChecked && !kLzExpandsInParallel) ||
               run->entryCount <= 1;
    uint32_t wanted = one ? 1 : WorkersFor(run->entryCount);
    run->nextEntry = 0;
    for (uint32_t w = 0; w < wanted; ++w) {
        run->workers[w].run = run;
        run->workers[w].staging[0] = '\0';
    }
    RunWorkers(run, wanted, Work);
}

// The run sequence up to the end of extraction; the launch and the clean-up follow it.
//
// Item 1, when present, is the inflate plug-in: it is expanded with the LZ codec into a
// temporary file, loaded, and its codec expands every later item. Item 2 is the manifest, and
// manifest entry k (from 0) is item 3 + k.
//
// A run never overwrites or removes a file it did not make. Each entry is expanded into a
// temporary file first and takes its name only where that name is free. A file already there
// with exactly the entry's content (what a killed run left) is taken over as the run's own; any
// other file there fails the run. Whatever fails, the clean-up then removes all the run made.
#include "run_package.h"

#include "codecs/temp_name.h"
#include "expand_entries.h"
#include "launch.h"
#include "package/entry_name.h"
#include "package/package_format.h"
#include "package/package_item.h"
#include "text.h"

// The stores are those that sxe-pack plans the flavour's packages for.
static_assert((int)kMaxPath == (kFlavourWindowsNames ? kWindowsPathStore : kPosixPathStore),
              "the path store of the flavour's packages");
static_assert((int)kShortStore == (kFlavourWindowsNames ? kWindowsTargetStore : kPosixPathStore),
              "the launch target store of the flavour's packages");

static const char kNoTarget[] = "none";

static const char kManifestTooLarge[] =
    "it is larger than the launcher's manifest store (1024 bytes)";
static_assert(kManifestSize == 1024, "the manifest store's size as the diagnosis gives it");

void BeginRun(Run* run, const char* directory) {
    run->directory = directory;
    run->folderLock = 0;
    run->folderLocked = false;
    run->directoryChosen = false;
    run->privateFolder[0] = '\0';
    run->plugin = NULL;
    run->pluginFile[0] = '\0';
    run->manifestFile[0] = '\0';
    run->manifestLoaded = false;
    run->codec = ExpandWithLzChecked;
    run->entryCount = 0;
    run->workerCount = 0;
    run->createdCount = 0;
    run->failed = 0;
    run->failedStep = NULL;
    run->failedPath[0] = '\0';
    run->failedError = 0;
    run->failedReason = NULL;
    run->stopSignal = 0;
}

bool EntryPath(const Run* run, const char* name, char* store) {
    if (!JoinText(store, kMaxPath, run->directory, name))
        return false;
    const char* folder = run->directory;
    char* c = store;
    while (*folder++ != '\0')
        ++c;
    for (; *c != '\0'; ++c)
        if (*c == '\\' || *c == '/')
            *c = kPathSeparator;
    return true;
}

// The first failure of a run, which alone counts: any worker may note one.
static void Note(Run* run, const char* step, const char* path, uint32_t error, const char* reason) {
    int unfailed = 0;
    if (!__atomic_compare_exchange_n(&run->failed, &unfailed, 1, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE))
        return;
    run->failedStep = step;
    CopyText(run->failedPath, sizeof run->failedPath, path != NULL ? path : "");
    run->failedError = error;
    run->failedReason = reason;
}

void NoteFailure(Run* run, const char* step, const char* path, uint32_t error) {
    Note(run, step, path, error, NULL);
}

void NoteFailureWhy(Run* run, const char* step, const char* path, const char* reason) {
    Note(run, step, path, 0, reason);
}

bool RunFailed(const Run* run) {
    return __atomic_load_n(&run->failed, __ATOMIC_ACQUIRE) != 0;
}

bool Failed(Run* run, const char* step, const char* path) {
    NoteFailure(run, step, path, SysLastError());
    return false;
}

void ReleasePlugin(Run* run) {
    if (run->plugin == NULL)
        return;
    SysFreeLibrary(run->plugin);
    if (SysDeleteFile(run->pluginFile))
        run->pluginFile[0] = '\0';
    run->plugin = NULL;
}

// The first temporary file decides where the run works: where nothing can be written in the
// package's folder (read-only media, a folder of another user), the run makes a private folder
// in the user's temporary folder and works there from then on, without the package folder's
// turns, which it no longer needs. The plug-in or the manifest always comes first, on the main
// thread: the workers find the choice made.
bool ReserveTemporary(Run* run, char* name) {
    bool first = !run->directoryChosen;
    if (first)
        run->directoryChosen = true;
    if (MakeTempName(run->directory, name) != 0)
        return true;
    uint32_t error = SysLastError();
    if (!first || !SysIsUnwritableFolderError(error)) {
        NoteFailure(run, "reserving a temporary file in", run->directory, error);
        return false;
    }
    if (!SysMakePrivateFolder(run->privateFolder))
        return Failed(run,
                      "making a private folder for the run, as the package's folder cannot "
                      "be written, in the temporary folder of",
                      run->directory);
    run->directory = run->privateFolder;
    if (run->folderLocked) {
        SysUnlockFolder(run->folderLock);
        run->folderLocked = false;
    }
    if (MakeTempName(run->directory, name) == 0)
        return Failed(run, "reserving a temporary file in", run->directory);
    return true;
}

bool ExpandItem(Run* run, CheckedCodec codec, const unsigned char* item, uint32_t size,
                const char* output, uint32_t limit, CodecResult* result, const char* path,
                const char* tooLarge) {
    if (codec(item, size, run->directory, output, limit, result) == 1 && result->status == kCodecOk)
        return true;
    static const char kStep[] = "expanding";
    switch (result->status) {
    case kCodecTooLarge:
        NoteFailureWhy(run, kStep, path, tooLarge);
        break;
    case kCodecShortWrite:
        NoteFailureWhy(run, kStep, path, "the disk is full or the file-size limit is reached");
        break;
    case kCodecNoMemory:
        NoteFailureWhy(run, kStep, path, "not enough memory");
        break;
    case kCodecCannotCreate:
    case kCodecWriteFailed:
        NoteFailure(run, kStep, path, result->error);
        break;
    case kCodecScratchFailed:
        NoteFailure(run, "expanding, through a scratch file,", path, result->error);
        break;
    default:
        NoteFailureWhy(run, kStep, path, "the package's data for it is damaged");
        break;
    }
    return false;
}

// What a look-up of a package item found.
enum ItemFound {
    kItemPresent, // sound, or unchecked in a package without check values
    kItemAbsent,  // the package has no such item
    kItemBroken   // damaged: noted as the run's failure
};

bool ItemIsSound(Run* run, uint32_t id, const unsigned char* item, uint32_t size,
                 const char* what) {
    if (CheckPackageItem(id, item, size) != kItemDamaged)
        return true;
    NoteFailure(run, "a damaged package item:", what, 0);
    return false;
}

// An item's stored bytes, once its check values (where the package has them) vouch for them:
// nothing damaged is ever expanded, written, loaded or started.
static ItemFound SoundItem(Run* run, uint32_t id, const unsigned char** item, uint32_t* size,
                           const char* what) {
    *item = GetPackageItem(id, size);
    if (*item == NULL)
        return kItemAbsent;
    return ItemIsSound(run, id, *item, *size, what) ? kItemPresent : kItemBroken;
}

// Chooses the codec: the plug-in's when the package carries one.
static bool ChooseCodec(Run* run) {
    run->codec = ExpandWithLzChecked;
    uint32_t size = 0;
    const unsigned char* item;
    ItemFound found = SoundItem(run, kPluginItem, &item, &size, "the plug-in");
    if (found != kItemPresent)
        return found == kItemAbsent;
    if (!ReserveTemporary(run, run->pluginFile))
        return false;
    CodecResult result;
    if (!ExpandItem(run, ExpandWithLzChecked, item, size, run->pluginFile, kCodecNoLimit, &result,
                    "the plug-in", NULL))
        return false;
    run->plugin = SysLoadLibrary(run->pluginFile);
    if (run->plugin == NULL)
        return Failed(run, "loading the plug-in", run->pluginFile);
    CheckedCodec exported = (CheckedCodec)SysGetProcAddress(run->plugin, SXE_PLUGIN_CHECKED_EXPORT);
    if (exported == NULL)
        return Failed(run, "finding the plug-in's codec in", run->pluginFile);
    run->codec = exported;
    return true;
}

static bool ExpandManifest(Run* run) {
    uint32_t size = 0;
    const unsigned char* item;
    ItemFound found = SoundItem(run, kManifestItem, &item, &size, "the manifest");
    if (found == kItemAbsent)
        NoteFailure(run, "finding the manifest in the package", NULL, 0);
    if (found != kItemPresent)
        return false;
    if (!ReserveTemporary(run, run->manifestFile))
        return false;
    CodecResult result;
    if (!ExpandItem(run, run->codec, item, size, run->manifestFile, kManifestSize, &result,
                    "the manifest", kManifestTooLarge))
        return false;
    if (!LoadManifest(&run->manifest, run->manifestFile))
        return Failed(run, "reading the manifest", run->manifestFile);
    run->manifestLoaded = true;
    return true;
}

static bool IsAscii(const char* text) {
    for (; *text != '\0'; ++text)
        if ((unsigned char)*text >= 0x80)
            return false;
    return true;
}

// Checks every name of the manifest before anything of an entry is made: each must stay inside
// the package's folder, and a name outside ASCII needs a system that spells names in UTF-8 (as
// sxe-pack writes them); on any other it would be made under another name. The cursor is back
// at the start afterwards.
static bool CheckManifestNames(Run* run) {
    bool sound = true;
    ManifestReader* manifest = &run->manifest;
    EntryNameFault fault = kEntryNameSound;
    while (sound) {
        if (!ReadManifestLine(manifest)) {
            NoteFailure(run, "reading the manifest: a line too long in", run->manifestFile, 0);
            sound = false;
        } else if (AtManifestEndMarker(manifest)) {
            break;
        } else if ((fault = CheckEntryName(manifest->line, kFlavourWindowsNames)) !=
                   kEntryNameSound) {
            NoteFailure(run, EntryNameFaultStep(fault), manifest->line, 0);
            sound = false;
        } else if (!IsAscii(manifest->line) && !SysUsesUtf8Names()) {
            NoteFailure(run,
                        "an entry name outside ASCII, which this system's code page cannot "
                        "spell:",
                        manifest->line, 0);
            sound = false;
        }
    }
    RewindManifest(manifest);
    return sound;
}

// Makes every missing directory level of the entry named by the manifest's current line (which
// starts at lineStart in it), noting each one made; a level that exists is used as it is.
static bool MakeEntryDirectories(Run* run, uint32_t lineStart) {
    char path[kMaxPath];
    char level[kLineSize];
    const char* entry = run->manifest.line;
    for (uint32_t i = 0; entry[i] != '\0'; ++i) {
        if (entry[i] != '\\' && entry[i] != '/')
            continue;
        for (uint32_t k = 0; k < i; ++k)
            level[k] = entry[k];
        level[i] = '\0';
        if (!EntryPath(run, level, path)) {
            NoteFailure(run, "a directory name too long for the folder:", level, 0);
            return false;
        }
        if (SysCreateDirectory(path)) {
            if (run->createdCount == kMaxCreatedDirectories) // no manifest names that many
                return Failed(run, "creating directory", path);
            run->createdLine[run->createdCount] = (uint16_t)lineStart;
            run->createdLength[run->createdCount] = (uint8_t)i;
            ++run->createdCount;
        } else if (!SysIsDirectory(path)) {
            return Failed(run, "creating directory", path);
        }
    }
    return true;
}

static bool Stopped(Run* run) {
    run->stopSignal = SysStopRequested();
    return run->stopSignal != 0;
}

// Starts the program, which runs without the plug-in loaded and without its file on disk.
static RunOutcome Launch(Run* run, const char* target, uint32_t* exitCode) {
    ReleasePlugin(run);
    uint32_t error = 0;
    switch (StartAndWait(target, exitCode, &error)) {
    case kLaunchNotStarted:
        NoteFailure(run, "starting", target, error);
        return kStartFailed;
    case kLaunchCodeUnread:
        NoteFailure(run, "reading the exit code of", target, error);
        return kExitCodeUnread;
    default:
        return kProgramEnded;
    }
}

// The order in which the workers take the entries: the most work first, so that the largest
// do not start last. Entries of equal work keep their manifest order.
static void OrderEntries(Run* run) {
    for (uint32_t k = 0; k < run->entryCount; ++k) {
        uint32_t at = k;
        for (; at > 0 && run->entries[run->order[at - 1]].work < run->entries[k].work; --at)
            run->order[at] = run->order[at - 1];
        run->order[at] = (uint16_t)k;
    }
}

// Walks the manifest once: finds each entry's item, makes its directories in order and checks
// that its path fits; the program's path, the first entry's, goes into launchTarget. Nothing of
// an entry is expanded yet.
static bool PlanEntries(Run* run, char* launchTarget, uint32_t targetSize) {
    ManifestReader* manifest = &run->manifest;
    char path[kMaxPath];
    CopyText(launchTarget, targetSize, kNoTarget);
    for (;;) {
        uint32_t lineStart = ManifestCursor(manifest);
        if (!ReadManifestLine(manifest)) {
            NoteFailure(run, "reading the manifest: a line too long in", run->manifestFile, 0);
            return false;
        }
        if (AtManifestEndMarker(manifest))
            return true;
        const char* entry = manifest->line;
        if (run->entryCount == kMaxEntries) { // no manifest names that many
            NoteFailure(run, "reading the manifest: too many entries in", run->manifestFile, 0);
            return false;
        }
        RunEntry* planned = &run->entries[run->entryCount];
        planned->id = kFirstEntryItem + run->entryCount;
        planned->line = (uint16_t)lineStart;
        planned->placed = false;
        planned->item = GetPackageItem(planned->id, &planned->size);
        if (planned->item == NULL) {
            NoteFailure(run, "finding the package item of", entry, 0);
            return false;
        }
        planned->checked =
            GetPackageItemExpanded(planned->id, &planned->work, &planned->expandedCrc);
        if (!planned->checked)
            planned->work = planned->size;
        if (!MakeEntryDirectories(run, lineStart))
            return false;
        if (!EntryPath(run, entry, path)) {
            NoteFailure(run, "an entry name too long for the folder:", entry, 0);
            return false;
        }
        if (TextEquals(launchTarget, kNoTarget) && !CopyText(launchTarget, targetSize, path)) {
            NoteFailure(run, "a program path too long:", path, 0);
            return false;
        }
        ++run->entryCount;
    }
}

RunOutcome RunPackage(Run* run, uint32_t* exitCode) {
    char launchTarget[kShortStore];
    if (!ChooseCodec(run) || !ExpandManifest(run) || !CheckManifestNames(run) ||
        !PlanEntries(run, launchTarget, sizeof launchTarget))
        return Stopped(run) ? kRunStopped : kExtractionFailed;
    if (Stopped(run))
        return kRunStopped;
    OrderEntries(run);
    ExpandEntries(run);
    if (Stopped(run))
        return kRunStopped;
    if (RunFailed(run))
        return kExtractionFailed;
    return Launch(run, launchTarget, exitCode);
}

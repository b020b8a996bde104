// The run sequence up to the end of extraction; the launch and the clean-up follow it.
//
// Item 1, when present, is the inflate plug-in: it is expanded with the LZ codec into a
// temporary file, loaded, and its codec expands every later item. Item 2 is the manifest, and
// manifest entry k (from 0) is item 3 + k.
//
// A run touches only what it made. Before anything of an entry is made, every name that the
// entries take, and every directory level on their way, is looked at: where any is taken by
// what the run did not make (a user's file, whatever its bytes, a link, a FIFO or device, a
// file where a directory goes), the run works in its private folder instead. Each entry is
// expanded into a temporary file first and takes its name only where that name is still free.
// Whatever fails, the clean-up then removes all the run made, each only while it is what was
// made.
#include "run_package.h"

#include "temp_name.h"
#include "expand_entries.h"
#include "run_blocks.h"
#include "journal.h"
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

const char kFolderUnwritable[] = "as the package's folder cannot be written";
const char kNamesTaken[] =
    "as the package's folder holds what the run did not make at names that the run takes";

void BeginRun(Run* run, const char* directory) {
    run->directory = directory;
    run->directoryLength = TextLength(directory);
    run->privateReason = NULL;
    run->journalPath[0] = '\0';
    run->journal = kNoFile;
    run->journalFolderLength = 0;
    run->folderLock = 0;
    run->folderLocked = false;
    run->directoryChosen = false;
    run->privateFolder[0] = '\0';
    run->plugin = NULL;
    run->pluginFile[0] = '\0';
    run->manifestFile[0] = '\0';
    run->manifestLoaded = false;
    run->codec = ExpandWithLzChecked;
    run->blockCodec = NULL;
    run->blocks = NULL;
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

bool FailedBelow(Run* run, const char* step, const char* path) {
    uint32_t error = SysLastError();
    if (SysIsLinkRefusedError(error))
        NoteFailureWhy(run, step, path,
                       "a directory on its way has been replaced by a link, which the run does "
                       "not follow");
    else
        NoteFailure(run, step, path, error);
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

// Lets the next run in the package's folder have its turn, where this one holds it.
static void LetFolderGo(Run* run) {
    if (run->folderLocked)
        run->folderLocked = !SysUnlockFolder(run->folderLock);
}

bool GoPrivate(Run* run, const char* reason) {
    run->privateReason = reason;
    if (!SysMakePrivateFolder(run->privateFolder)) {
        // the temporary folder it was to go in, where known, is the cause
        uint32_t error = SysLastError();
        char tried[kMaxPath];
        CopyText(tried, sizeof tried, run->privateFolder);
        run->privateFolder[0] = '\0';
        NoteFailure(run, "making a private folder for the run in the temporary folder",
                    tried[0] != '\0' ? tried : NULL, error);
        return false;
    }
    run->directory = run->privateFolder;
    run->directoryLength = TextLength(run->privateFolder);
    return true;
}

// Where the package's folder takes a journal, the run works there; else, where it cannot be
// written or privateReason says so, in its private folder, without the package folder's turns,
// which it no longer needs. The plug-in or the manifest always comes first, on the main thread:
// the workers find the choice made.
static bool ChooseDirectory(Run* run) {
    if (run->privateReason == NULL) {
        if (StartJournal(run))
            return true;
        uint32_t error = SysLastError();
        if (!SysIsUnwritableFolderError(error)) {
            NoteFailure(run, "starting the run's journal", run->journalPath, error);
            return false;
        }
        run->privateReason = kFolderUnwritable;
    }
    if (!GoPrivate(run, run->privateReason))
        return false;
    LetFolderGo(run);
    return true;
}

bool ReserveTemporary(Run* run, char* name) {
    if (!run->directoryChosen) {
        run->directoryChosen = true;
        if (!ChooseDirectory(run))
            return false;
    }
    // the name is in the journal before the file is made: a run killed at any moment leaves no
    // temporary that its journal does not list
    for (int tries = 0; tries < kTempNameTries; ++tries) {
        if (!ComposeTempName(run->directory, name)) {
            NoteFailureWhy(run, "reserving a temporary file in", run->directory,
                           "the folder's path is too long");
            return false;
        }
        if (!RecordTemporary(run, name))
            return false;
        if (SysCreateNewFile(name))
            return true;
        if (!SysIsNameTakenError(SysLastError()))
            break;
    }
    name[0] = '\0';
    return Failed(run, "reserving a temporary file in", run->directory);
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

bool LookUpFailed(Run* run, ItemLookup lookup, const char* what) {
    if (lookup == kItemUnreadable)
        Failed(run, "reading the launcher's own image for", what);
    else if (lookup == kItemIndexDamaged)
        NoteFailureWhy(run, "looking up the package's item for", what,
                       "the package's index of its items is missing or damaged");
    else
        NoteFailureWhy(run, "looking up the package's item for", what,
                       "the package has no such item");
    return false;
}

// An item's stored bytes, once its check values (where the package has them) vouch for them:
// nothing damaged is ever expanded, written, loaded or started.
static ItemFound SoundItem(Run* run, uint32_t id, const unsigned char** item, uint32_t* size,
                           const char* what) {
    ItemLookup lookup = FindPackageItem(id, item, size);
    if (lookup == kItemMissing)
        return kItemAbsent;
    if (lookup != kItemFound) {
        LookUpFailed(run, lookup, what);
        return kItemBroken;
    }
    return ItemIsSound(run, id, *item, *size, what) ? kItemPresent : kItemBroken;
}

// Chooses the codec: the plug-in's when the package carries one, its block codec for the block
// layout. Where the package records its codec and layout, they must be a kind that packages are
// made of, and the record must agree with the plug-in's presence (every codec but lz has one).
static bool ChooseCodec(Run* run) {
    run->codec = ExpandWithLzChecked;
    PackageKind kind;
    ItemLookup lookup = GetPackageKind(&kind);
    if (lookup != kItemFound)
        return LookUpFailed(run, lookup, "the package's codec");
    bool recorded = kind.codec != 0 || kind.layout != 0;
    bool blocks = kind.layout == kLayoutBlocks;
    if (!IsKnownKind(&kind)) {
        NoteFailureWhy(run, "reading the package's codec and layout", NULL,
                       "the package stores its files in a way that this launcher does not read");
        return false;
    }
    uint32_t size = 0;
    const unsigned char* item;
    ItemFound found = SoundItem(run, kPluginItem, &item, &size, "the plug-in");
    if (found == kItemBroken)
        return false;
    if (recorded && (found == kItemPresent) != (kind.codec != kCodecIdLz)) {
        NoteFailureWhy(run, "reading the package's codec and layout", NULL,
                       "the package's record of its codec does not match its items");
        return false;
    }
    if (found == kItemAbsent)
        return true;
    if (!ReserveTemporary(run, run->pluginFile))
        return false;
    CodecResult result;
    if (!ExpandItem(run, ExpandWithLzChecked, item, size, run->pluginFile, kCodecNoLimit, &result,
                    "the plug-in", NULL))
        return false;
    run->plugin = SysLoadLibrary(run->pluginFile);
    if (run->plugin == NULL)
        return Failed(run, "loading the plug-in", run->pluginFile);
    if (blocks) {
        run->blockCodec = (BlockExpander)SysGetProcAddress(run->plugin, SXE_BLOCK_EXPORT);
        if (run->blockCodec == NULL)
            return Failed(run, "finding the plug-in's block codec in", run->pluginFile);
        return true;
    }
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
        LookUpFailed(run, kItemMissing, "the manifest");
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

const char* EntryNameRefusal(const char* name) {
    EntryNameFault fault = CheckEntryName(name, kFlavourWindowsNames);
    if (fault != kEntryNameSound)
        return EntryNameFaultStep(fault);
    if (!IsAscii(name) && !SysUsesUtf8Names())
        return "an entry name outside ASCII, which this system's code page cannot spell:";
    return NULL;
}

bool PlaceStaged(Run* run, char* staging, const char* path, uint32_t mode, bool program,
                 SysFileId* file) {
    if (mode != 0 && !SysSetFileMode(staging, mode))
        return Failed(run, "setting the permissions of", path);
    if (program)
        SysMakeExecutable(staging);
    // the file's identity, as it will keep it under the entry's name, is in the journal
    // before the name is taken (the temporary is there already, by its drawn name)
    if (!SysGetFileId(staging, run->directoryLength, file))
        return FailedBelow(run, "reading the identity of", staging);
    if (!RecordName(run, path, file))
        return false;
    if (!SysPlaceFile(staging, path, run->directoryLength))
        return FailedBelow(run, "placing the entry at", path);
    staging[0] = '\0';
    return true;
}

bool FolderHostsEntry(const Run* run, const char* entry) {
    char level[kMaxPath];
    char path[kMaxPath];
    for (uint32_t i = 0;; ++i) {
        bool last = entry[i] == '\0';
        if (!last && entry[i] != '\\' && entry[i] != '/')
            continue;
        // a name too long fails the plan later
        if (i >= sizeof level)
            return true;
        CopyText(level, sizeof level, entry);
        level[i] = '\0';
        if (!EntryPath(run, level, path))
            return true;
        SysNameHolds holds = SysLookAtName(path, run->directoryLength);
        if (holds == kNameFree)
            return true; // and so is everything below it
        if (last || holds != kNameDirectory)
            return false;
    }
}

// Checks every name of the manifest before anything of an entry is made: each must stay inside
// the package's folder, and a name outside ASCII needs a system that spells names in UTF-8 (as
// sxe-pack writes them); on any other it would be made under another name. Where the package's
// folder cannot host every entry, the run moves to its private folder. The cursor is back at the
// start afterwards.
static bool CheckManifestNames(Run* run) {
    bool sound = true;
    bool elsewhere = run->privateFolder[0] != '\0';
    bool hosted = true;
    ManifestReader* manifest = &run->manifest;
    const char* refusal = NULL;
    while (sound) {
        if (!ReadManifestLine(manifest)) {
            NoteFailure(run, "reading the manifest: a line too long in", run->manifestFile, 0);
            sound = false;
        } else if (AtManifestEndMarker(manifest)) {
            break;
        } else if ((refusal = EntryNameRefusal(manifest->line)) != NULL) {
            NoteFailure(run, refusal, manifest->line, 0);
            sound = false;
        } else if (!elsewhere && hosted) {
            hosted = FolderHostsEntry(run, manifest->line);
        }
    }
    RewindManifest(manifest);
    if (sound && !hosted)
        return GoPrivate(run, kNamesTaken);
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
        if (SysCreateDirectory(path, run->directoryLength)) {
            if (run->createdCount == kMaxCreatedDirectories) // no manifest names that many
                return Failed(run, "creating directory", path);
            uint32_t made = run->createdCount++;
            run->createdLine[made] = (uint16_t)lineStart;
            run->createdLength[made] = (uint8_t)i;
            if (!RecordMade(run, 'D', path, &run->createdId[made]))
                return false;
        } else if (SysLookAtName(path, run->directoryLength) != kNameDirectory) {
            return FailedBelow(run, "creating directory", path);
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
        ItemLookup lookup = FindPackageItem(planned->id, &planned->item, &planned->size);
        if (lookup != kItemFound)
            return LookUpFailed(run, lookup, entry);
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
    if (!ChooseCodec(run))
        return Stopped(run) ? kRunStopped : kExtractionFailed;
    if (run->blockCodec != NULL) {
        if (!PlanBlocks(run, launchTarget, sizeof launchTarget))
            return Stopped(run) ? kRunStopped : kExtractionFailed;
        if (Stopped(run))
            return kRunStopped;
        ExpandBlocks(run);
    } else {
        if (!ExpandManifest(run) || !CheckManifestNames(run) ||
            !PlanEntries(run, launchTarget, sizeof launchTarget))
            return Stopped(run) ? kRunStopped : kExtractionFailed;
        if (Stopped(run))
            return kRunStopped;
        OrderEntries(run);
        ExpandEntries(run);
    }
    if (Stopped(run))
        return kRunStopped;
    if (RunFailed(run))
        return kExtractionFailed;
    // The program runs without the folder's turn: another run finds this one's journal held
    // and works in its private folder, so runs side by side, and a run that the program starts
    // itself, go ahead.
    LetFolderGo(run);
    return Launch(run, launchTarget, exitCode);
}

// The run sequence: expand the package next to the launcher, run its program, clean up.
#pragma once

#include <stdint.h>

#include "codecs/codec.h"
#include "package/manifest.h"
#include "package/package_item.h"
#include "platform.h"

// Every entry, and every directory level, that a manifest of kManifestSize bytes can name takes
// at least two of its bytes (a name and a line end or separator). A run expands its entries on
// as many workers as the process has processors, up to kMaxWorkers.
enum {
    kMaxCreatedDirectories = kManifestSize / 2,
    kMaxEntries = kManifestSize / 2,
    kMaxWorkers = 16,
};

struct Run;
struct BlockRun;

// An entry of the package: its item, and once a worker has placed it, that the run owns its
// file, and that file's identity.
struct RunEntry {
    uint32_t id;
    const unsigned char* item;
    uint32_t size;        // the item's stored bytes
    uint32_t work;        // its expanded size where the package gives it, else its stored size
    uint32_t expandedCrc; // the CRC-32 of its expanded bytes, where checked
    uint16_t line;        // where its manifest line starts
    bool checked;         // whether the package gives its expanded size and CRC-32
    bool placed;
    SysFileId file; // the placed file's identity
};

// A worker, and the temporary file it expands an entry into before the entry takes its name.
struct RunWorker {
    Run* run;
    SysThread thread;
    char staging[kMaxPath];
    unsigned char* block; // the block layout: the block it expands, block size bytes
};

// How a run ended.
enum RunOutcome {
    kProgramEnded,     // the program ran; its exit code is the run's
    kExtractionFailed, // the package could not be expanded
    kStartFailed,      // the program could not be started
    kExitCodeUnread,   // the program ran, but its exit code could not be read
    kRunStopped        // a request to stop came before the program started (posix signals)
};

// What a run has made, so that the clean-up removes exactly that, after the program or after a
// failure, and what went wrong. The run owns the files of the entries placed, its temporary
// files, the directories it created, its journal and its private folder; the clean-up removes
// each only while it still is what the run made.
//
// The main thread sets everything up; while the workers expand the entries, they share only
// the fields marked so, and the main thread reads what they wrote once it has waited for them.
struct Run {
    // where the run works, ending in a separator: the package's folder, or where that cannot
    // host the entries, the private folder
    const char* directory;
    size_t directoryLength;
    // why the run works in its private folder; set before, it sends the run there at once
    const char* privateReason;
    // the journal in the package's folder (journal.h), while open; the length of the folder's
    // path, which the journal's names leave out
    char journalPath[kMaxPath];
    SysFile journal;
    size_t journalFolderLength;
    // the package folder's lock, while folderLocked
    SysFolderLock folderLock;
    bool folderLocked;
    // set once the first temporary file has shown where the run works
    bool directoryChosen;
    char privateFolder[kMaxPath]; // empty unless the run made one
    SysModule plugin;
    char pluginFile[kMaxPath];
    char manifestFile[kMaxPath];
    bool manifestLoaded;
    ManifestReader manifest; // the manifest, once loaded; read-only while the workers run
    CheckedCodec codec;
    // the block layout's: the plug-in's block codec, and what the run knows of the blocks and
    // their entries (run_blocks.h); null for the items layout
    BlockExpander blockCodec;
    BlockRun* blocks;
    // the entries in manifest order, and the order in which the workers take them: the most
    // work first
    uint32_t entryCount;
    RunEntry entries[kMaxEntries];
    uint16_t order[kMaxEntries];
    uint32_t nextEntry; // shared: the next place in order to take, atomically
    uint32_t workerCount;
    RunWorker workers[kMaxWorkers];
    // each created directory: the offset in manifest of the entry line that named it, and the
    // length of its name in that line; in the order made, so parents before children
    uint32_t createdCount;
    uint16_t createdLine[kMaxCreatedDirectories];
    uint8_t createdLength[kMaxCreatedDirectories];
    SysFileId createdId[kMaxCreatedDirectories]; // all zero where it could not be read
    // shared: set by the first failure, atomically; the workers then take no more entries
    int failed;
    // the first failure: the step, the path it concerned, and why: the system's error code, or
    // where the system gave none, the launcher's own reason (else null)
    const char* failedStep;
    char failedPath[kMaxPath];
    uint32_t failedError;
    const char* failedReason;
    uint32_t stopSignal;
};

// Sets run up for the package in directory; nothing is made yet.
void BeginRun(Run* run, const char* directory);

// Reasons for a run to work in its private folder.
extern const char kFolderUnwritable[];
extern const char kNamesTaken[];

// Expands the package and, when every entry is in place, starts its program and waits for it
// and every process it started, with the program's exit code in *exitCode. Anything else ends
// early, with the failure noted in run. The caller cleans up with CleanUpRun (cleanup.h) either
// way.
RunOutcome RunPackage(Run* run, uint32_t* exitCode);

// Writes the path of name, a manifest name (an entry or one of its directory levels), in the
// run's folder into store (kMaxPath bytes), each '\' or '/' of the name written as the
// system's separator; the folder's own path is taken as it stands, whatever bytes it holds.
// False, store empty, when it does not fit.
bool EntryPath(const Run* run, const char* name, char* store);

// Notes the first failure of a run: the step, the path it concerned (may be null) and the
// system's error code for it (0: none). Any worker may call it; the first call alone counts.
void NoteFailure(Run* run, const char* step, const char* path, uint32_t error);

// Notes a failure as NoteFailure does, with the launcher's own reason for it.
void NoteFailureWhy(Run* run, const char* step, const char* path, const char* reason);

// Notes a failure of the call just made, with the system's reason for it; false.
bool Failed(Run* run, const char* step, const char* path);

// As Failed, for a call on a path below the run's folder (platform.h), where a directory level
// on path's way has been swapped for a link: the diagnosis says so.
bool FailedBelow(Run* run, const char* step, const char* path);

// True once a failure has been noted.
bool RunFailed(const Run* run);

// Reserves a temporary file where the run works, its full path in name (kMaxPath bytes), and
// records it in the run's journal. The first decides where the run works: in the package's
// folder, with a journal there, or where that cannot be (the folder cannot be written, or
// privateReason is set), in a private folder. False, with the failure noted, when none could be
// reserved.
bool ReserveTemporary(Run* run, char* name);

// True when the package's check values (where it has them) vouch for item id's stored bytes;
// else false, with the damage noted as the run's failure (what names the item).
bool ItemIsSound(Run* run, uint32_t id, const unsigned char* item, uint32_t size, const char* what);

// Expands item (size stored bytes) into output with codec, held to limit expanded bytes, the
// size and CRC-32 of what was written in *result. False, with the failure and its reason noted
// (path names what was expanded; tooLarge is the reason where it passed the limit), when the
// codec failed.
bool ExpandItem(Run* run, CheckedCodec codec, const unsigned char* item, uint32_t size,
                const char* output, uint32_t limit, CodecResult* result, const char* path,
                const char* tooLarge);

// True when the folder can host the entry named entry (a name of a sound entry): each of its
// directory levels is free or a directory (not a link to one), and its own name is free.
bool FolderHostsEntry(const Run* run, const char* entry);

// Why an entry name cannot be made here: null when it can; else the step for the failure, to be
// followed by the name. Sound as a package's name, and spelt on this system as sxe-pack wrote it.
const char* EntryNameRefusal(const char* name);

// Moves the run to a private folder in the user's temporary folder, for reason; what it made in
// the package's folder so far stays listed where it is, for the clean-up. False, noted, when no
// private folder could be made.
bool GoPrivate(Run* run, const char* reason);

// Notes why item id, what the run wanted it for, could not be looked up (lookup as
// FindPackageItem gave it); false.
bool LookUpFailed(Run* run, ItemLookup lookup, const char* what);

// The entry expanded into the temporary file staging: gives it mode (0: the default) and, for
// the program, the right to run, notes its identity in *file and in the journal, and has it
// take the entry's name at path where that is free. False, noted, on failure; staging is
// emptied once it has taken the name.
bool PlaceStaged(Run* run, char* staging, const char* path, uint32_t mode, bool program,
                 SysFileId* file);

// Frees the loaded plug-in, if any, and deletes its file.
void ReleasePlugin(Run* run);

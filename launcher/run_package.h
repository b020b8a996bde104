// The run sequence: expand the package next to the launcher, run its program, clean up.
#pragma once

#include <stdint.h>

#include "package/manifest.h"
#include "platform.h"

// Every directory level that a manifest of kManifestSize bytes can name takes at least two of
// its bytes (a name and a separator).
enum { kMaxCreatedDirectories = kManifestSize / 2 };

// How a run ended.
enum RunOutcome {
    kProgramEnded,     // the program ran; its exit code is the run's
    kExtractionFailed, // the package could not be expanded
    kStartFailed,      // the program could not be started
    kRunStopped        // a request to stop came before the program started (posix signals)
};

// What a run has made, so that the clean-up removes exactly that, after the program or after a
// failure, and what went wrong. The run owns the files of entries 0 .. placed - 1 (made or
// taken over), its temporary files, the directories it created, and its private folder.
struct Run {
    // where the run works, ending in a separator: the package's folder, or where that cannot be
    // written, the private folder
    const char* directory;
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
    ManifestReader manifest; // the manifest, once loaded
    char staging[kMaxPath];  // an entry being expanded, before it takes its name
    uint32_t placed;
    // each created directory: the offset in manifest of the entry line that named it, and the
    // length of its name in that line; in the order made, so parents before children
    uint32_t createdCount;
    uint16_t createdLine[kMaxCreatedDirectories];
    uint8_t createdLength[kMaxCreatedDirectories];
    // the first failure: the step, the path it concerned and the system's error code
    const char* failedStep;
    char failedPath[kMaxPath];
    uint32_t failedError;
    uint32_t stopSignal;
};

// Sets run up for the package in directory; nothing is made yet.
void BeginRun(Run* run, const char* directory);

// Expands the package and, when every entry is in place, starts its program and waits for it
// and every process it started, with the program's exit code in *exitCode. Anything else ends
// early, with the failure noted in run. The caller cleans up with CleanUpRun (cleanup.h) either
// way.
RunOutcome RunPackage(Run* run, uint32_t* exitCode);

// Notes the first failure of a run: the step, the path it concerned (may be null) and the
// system's error code for it (0: none).
void NoteFailure(Run* run, const char* step, const char* path, uint32_t error);

// Frees the loaded plug-in, if any, and deletes its file.
void ReleasePlugin(Run* run);

// What a package is to everything that reads or writes one: the launcher, sxe-pack, the
// benchmark and the tests (which read the numbers from this file).
#pragma once

#include "manifest.h" // kManifestSize, kLineSize: the launcher's manifest and line stores

// The items, by number. The plug-in is present exactly when the entries are zlib streams; entry
// k of the manifest (from 0) is item kFirstEntryItem + k.
enum {
    kPluginItem = 1,
    kManifestItem = 2,
    kFirstEntryItem = 3,
};

// The launchers' path stores, terminator included. The Windows launchers hold a full path of
// MAX_PATH - 1 characters and a launch target of 255; the posix one whatever path the system
// takes (PATH_MAX).
enum {
    kWindowsPathStore = 260,
    kWindowsTargetStore = 256,
    kPosixPathStore = 4096,
};

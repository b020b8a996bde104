// Flavour constants for posix systems.
#pragma once

#include <limits.h>
#include <stdint.h>

#define SXE_CODEC_CALL

// The plug-in exports its codec, plain and checked; everything else stays hidden.
#define SXE_PLUGIN_VISIBLE __attribute__((visibility("default")))

// What ends the directory part of the launcher's own file name.
const char kPathSeparator = '/';

// Entry names follow the system's own rules alone: '/' separates, every other byte names.
const bool kFlavourWindowsNames = false;

// The reason that a call failed at a fault point gives: EIO.
const uint32_t kFlavourFaultError = 5;

// A started program: its process id, and once it has ended, its exit status.
struct SysProcess {
    intptr_t id;
    uint32_t status;
    bool ended;
};

// A started thread: its routine and context, and the thread itself.
struct SysThread {
    void (*routine)(void* context);
    void* context;
    uintptr_t thread;
};

// The path stores hold whatever path the system takes.
enum { kFlavourPathStore = PATH_MAX, kFlavourTargetStore = PATH_MAX };

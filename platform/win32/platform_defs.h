// Flavour constants for Windows.
#pragma once

#include <stdint.h>

// Codecs are called through one pointer type; the plug-in exports its codec in the Windows
// calling convention.
#define SXE_CODEC_CALL __stdcall

// The plug-in names its one export in a module definition file.
#define SXE_PLUGIN_VISIBLE

// What ends the directory part of the launcher's own file name.
const char kPathSeparator = '\\';

// Entry names follow Windows' rules too: no drives, streams or devices.
const bool kFlavourWindowsNames = true;

// The reason that a call failed at a fault point gives: ERROR_GEN_FAILURE.
const uint32_t kFlavourFaultError = 31;

// A started program: its process, and the job that holds it and every process it starts (0
// where no job could be had).
struct SysProcess {
    intptr_t process;
    intptr_t job;
};

// A started thread: its routine and context, and the thread's handle.
struct SysThread {
    void (*routine)(void* context);
    void* context;
    intptr_t handle;
};

// The path stores: a full path of MAX_PATH - 1 characters, a launch target of 255.
enum { kFlavourPathStore = 260, kFlavourTargetStore = 256 };

// What a manifest may name, the one rule for every reader and writer of packages: the launcher
// checks every name with it before it makes anything, sxe-pack's planner before it writes a
// package, and its list, verify and extract for packages they read.
#pragma once

#include <stddef.h>

// Why a name is refused; kEntryNameSound for a name that may stand in a manifest.
enum EntryNameFault {
    kEntryNameSound = 0,
    kEntryNameEmpty,
    kEntryNameAbsolute,         // a leading separator
    kEntryNameClimbs,           // a part ".."
    kEntryNameDriveOrStream,    // Windows: a ':'
    kEntryNameDotOrBlankEnd,    // Windows: a part but "." that ends in a dot or a blank
    kEntryNameDevice,           // Windows: a part that names a device (IsWindowsDeviceName)
    kEntryNameWindowsCharacter, // Windows: any of < > " | ? * or a control character
};

// The fault of name, a manifest line: parts run between '\' and '/', both separators on every
// flavour. windowsNames adds the rules of Windows targets, whose system drops a final dot or
// blank (so that ".. " would climb out and "a." land on "a") and sends device names elsewhere.
EntryNameFault CheckEntryName(const char* name, bool windowsNames);

// The fault as a message gives it after the name ("leads outside the package's folder (a part
// ..)"), and as the launcher's step before the name, ending in a colon.
const char* EntryNameFaultReason(EntryNameFault fault);
const char* EntryNameFaultStep(EntryNameFault fault);

// True when the name part of length bytes is one that Windows reserves for a device, with or
// without an extension, in any letter case: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9,
// CONIN$, CONOUT$ and CLOCK$.
bool IsWindowsDeviceName(const char* part, size_t length);

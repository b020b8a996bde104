// What a manifest may name: a file inside the package's folder, and nothing that would lead a
// write elsewhere. The launcher checks every name before it makes anything; sxe-pack reports
// such names in packages it reads.
#pragma once

#include <stddef.h>

// True when name, a manifest line, stays inside the package's folder: not empty, no leading
// separator, and no part ".." (parts run between '\' and '/', both separators on every flavour).
// With windowsNames, also no ':' (a drive or a stream), no part but "." that ends in a dot or a
// blank (Windows drops those, so that ".. " would climb out and "a." land on "a"), and no part
// that Windows takes for a device (IsWindowsDeviceName).
bool IsContainedEntryName(const char* name, bool windowsNames);

// True when the name part of length bytes is one that Windows reserves for a device, with or
// without an extension, in any letter case: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9.
bool IsWindowsDeviceName(const char* part, size_t length);

// The one rule for entry names (see entry_name.h).
#include "entry_name.h"

// Both kinds of separator count whether or not windowsNames is set.
static bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Changes ASCII letters only, whatever the locale.
static char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// upper is already in capitals. The lengths must match too, so "con" (3) matches "CON", but "cons"
// (4) does not.
static bool EqualsUpper(const char* part, size_t length, const char* upper) {
    size_t i = 0;
    for (; i < length && upper[i] != '\0'; ++i)
        if (UpperAscii(part[i]) != upper[i])
            return false;
    return i == length && upper[i] == '\0';
}

// Only the part before the first dot is compared. In "nul .txt", the stem "nul " loses its blank
// and matches NUL.
bool IsWindowsDeviceName(const char* part, size_t length) {
    // the stem: up to the first dot, without the blanks before it
    size_t stem = 0;
    while (stem < length && part[stem] != '.')
        ++stem;
    while (stem > 0 && part[stem - 1] == ' ')
        --stem;
    static const char* const kDevices[] = {"CON",    "PRN",     "AUX",   "NUL",
                                           "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : kDevices)
        if (EqualsUpper(part, stem, device))
            return true;
    // Accepts COM and LPT with a digit from 1 to 9 only: "com1.log" is a device, "COM0" is not.
    if (stem != 4 || part[3] < '1' || part[3] > '9')
        return false;
    return EqualsUpper(part, 3, "COM") || EqualsUpper(part, 3, "LPT");
}

// The fault of the part of length bytes (between separators).
static EntryNameFault CheckPart(const char* part, size_t length, bool windowsNames) {
    // A ".." part is refused on every platform. Without windowsNames it is the only part refused,
    // and an empty part (as in "a//b") or "." always passes.
    if (length == 2 && part[0] == '.' && part[1] == '.')
        return kEntryNameClimbs;
    if (!windowsNames || length == 0 || (length == 1 && part[0] == '.'))
        return kEntryNameSound;
    if (part[length - 1] == '.' || part[length - 1] == ' ')
        return kEntryNameDotOrBlankEnd;
    return IsWindowsDeviceName(part, length) ? kEntryNameDevice : kEntryNameSound;
}

// ':' is not listed here because the caller reports it first, as its own fault.
static bool IsWindowsCharacter(char c) {
    if ((unsigned char)c < 0x20)
        return true;
    for (const char* s = "<>\"|?*"; *s != '\0'; ++s)
        if (c == *s)
            return true;
    return false;
}

// The order of the checks decides which fault is reported: empty, then absolute, then characters
// anywhere in the name, then each part in turn. For "a/../b", the part ".." gives
// kEntryNameClimbs.
EntryNameFault CheckEntryName(const char* name, bool windowsNames) {
    if (name[0] == '\0')
        return kEntryNameEmpty;
    if (IsSeparator(name[0]))
        return kEntryNameAbsolute;
    // a ':' or a character Windows refuses anywhere is the name's fault before any part's
    for (size_t i = 0; windowsNames && name[i] != '\0'; ++i) {
        if (name[i] == ':')
            return kEntryNameDriveOrStream;
        if (IsWindowsCharacter(name[i]))
            return kEntryNameWindowsCharacter;
    }
    size_t start = 0;
    for (size_t i = 0;; ++i) {
        char c = name[i];
        if (c != '\0' && !IsSeparator(c))
            continue;
        // The part ends at this separator or at the NUL, so the last part is checked before the
        // loop returns.
        EntryNameFault fault = CheckPart(name + start, i - start, windowsNames);
        if (fault != kEntryNameSound)
            return fault;
        if (c == '\0')
            return kEntryNameSound;
        start = i + 1;
    }
}

// Rows are looked up by the fault's value, so they must stay in the order of EntryNameFault.
static const struct {
    const char* reason;
    const char* step;
} kFaultTexts[] = {
    {"a sound name", "an entry name:"},
    {"an empty name", "an empty entry name in the manifest:"},
    {"leads outside the package's folder (an absolute path)",
     "an entry name that leads outside the package's folder:"},
    {"leads outside the package's folder (a part ..)",
     "an entry name that leads outside the package's folder:"},
    {"leads outside the package's folder (a drive or a stream, which ':' names on Windows)",
     "an entry name that leads outside the package's folder (a drive or a stream):"},
    {"leads outside the package's folder (Windows drops a final dot or blank)",
     "an entry name that leads outside the package's folder (a final dot or blank):"},
    {"leads outside the package's folder (Windows reserves the name for a device)",
     "an entry name that leads outside the package's folder (a device):"},
    {"Windows cannot name a file with any of < > : \" | ? * or a control character",
     "an entry name that Windows cannot make:"},
};

const char* EntryNameFaultReason(EntryNameFault fault) {
    return kFaultTexts[fault].reason;
}

const char* EntryNameFaultStep(EntryNameFault fault) {
    return kFaultTexts[fault].step;
}

// Names that stay inside the package's folder (see entry_name.h).
#include "entry_name.h"

static bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

static char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

bool IsWindowsDeviceName(const char* part, size_t length) {
    // the stem: up to the first dot, without the blanks before it
    size_t stem = 0;
    while (stem < length && part[stem] != '.')
        ++stem;
    while (stem > 0 && part[stem - 1] == ' ')
        --stem;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    if (stem == 3) {
        for (const char* device : kDevices)
            if (UpperAscii(part[0]) == device[0] && UpperAscii(part[1]) == device[1] &&
                UpperAscii(part[2]) == device[2])
                return true;
        return false;
    }
    if (stem != 4 || part[3] < '1' || part[3] > '9')
        return false;
    char a = UpperAscii(part[0]), b = UpperAscii(part[1]), c = UpperAscii(part[2]);
    return (a == 'C' && b == 'O' && c == 'M') || (a == 'L' && b == 'P' && c == 'T');
}

// Whether the part of length bytes (between separators) may stand in a contained name.
static bool IsContainedPart(const char* part, size_t length, bool windowsNames) {
    if (length == 2 && part[0] == '.' && part[1] == '.')
        return false;
    if (!windowsNames || length == 0 || (length == 1 && part[0] == '.'))
        return true;
    if (part[length - 1] == '.' || part[length - 1] == ' ')
        return false;
    return !IsWindowsDeviceName(part, length);
}

bool IsContainedEntryName(const char* name, bool windowsNames) {
    if (name[0] == '\0' || IsSeparator(name[0]))
        return false;
    size_t start = 0;
    for (size_t i = 0;; ++i) {
        char c = name[i];
        if (windowsNames && c == ':')
            return false;
        if (c != '\0' && !IsSeparator(c))
            continue;
        if (!IsContainedPart(name + start, i - start, windowsNames))
            return false;
        if (c == '\0')
            return true;
        start = i + 1;
    }
}

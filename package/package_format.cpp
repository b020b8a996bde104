// The one reader of the temporary names' shape (package_format.h).
#include "package_format.h"

// True when name starts with text; *rest is then behind it.
static bool StartsWith(const char* name, const char* text, const char** rest) {
    for (; *text != '\0'; ++name, ++text)
        if (*name != *text)
            return false;
    *rest = name;
    return true;
}

bool IsTemporaryName(const char* name) {
    const char* p = name;
    if (!StartsWith(p, kTemporaryPrefix, &p))
        return false;
    for (int digit = 0; digit < kTemporaryDigits; ++digit, ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F')))
            return false;
    if (!StartsWith(p, kTemporaryExtension, &p))
        return false;
    return *p == '\0' || (StartsWith(p, kScratchSuffix, &p) && *p == '\0');
}

// The one reader of the temporary names' shape (package_format.h).
#include "package_format.h"

static char Folded(char c, bool ignoreCase) {
    return ignoreCase && c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// True when name starts with text, letter case aside where ignoreCase; *rest is then behind it.
static bool StartsWith(const char* name, const char* text, bool ignoreCase, const char** rest) {
    for (; *text != '\0'; ++name, ++text)
        if (Folded(*name, ignoreCase) != Folded(*text, ignoreCase))
            return false;
    *rest = name;
    return true;
}

bool IsTemporaryName(const char* name, bool ignoreCase) {
    const char* p = name;
    if (!StartsWith(p, kTemporaryPrefix, ignoreCase, &p))
        return false;
    int digits = 0;
    for (char c = Folded(*p, ignoreCase); (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         c = Folded(*++p, ignoreCase))
        ++digits;
    return digits >= 1 && digits <= 4 && StartsWith(p, ".tmp", ignoreCase, &p) && *p == '\0';
}

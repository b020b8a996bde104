// The rules of package_format.h that take more than a number: the kinds of package, and the
// temporary names' shape.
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

bool IsKnownKind(const PackageKind* kind) {
    if (kind->codec == 0 && kind->layout == 0)
        return true;
    if (kind->layout == kLayoutItems)
        return kind->codec == kCodecIdLz || kind->codec == kCodecIdInflate;
    return kind->layout == kLayoutBlocks &&
           (kind->codec == kCodecIdInflate || kind->codec == kCodecIdLzma ||
            kind->codec == kCodecIdZstd);
}

// How the system spells names on posix systems: as bytes, which take UTF-8 as they are.
#include "platform.h"

bool SysUsesUtf8Names(void) {
    return true;
}

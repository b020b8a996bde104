// Whether standard error is a terminal, on posix systems (for sxe-pack's progress line).
#include <unistd.h>

#include "platform.h"

bool SysErrorOutputIsTerminal() {
    return isatty(2) == 1;
}

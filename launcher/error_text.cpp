// The text of the launcher's one error box.
#include "entry.h"

const char kErrorText[] =
    "An error has occured while executing this program. Free up harddrive space and try again.";
const char kErrorCaption[] = "Error";

// The posix entry point.
#include "platform.h"
#include "platform_posix.h"

int main(int argc, char** argv) {
    SysSetArguments(argc, argv);
    return (int)RunLauncher();
}

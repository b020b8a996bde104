// The launcher's own executable file, mapped read-only: where a posix package's items lie.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"
#include "platform_posix.h"

bool SysMapOwnImage(const unsigned char** base, uint64_t* size) {
    static const unsigned char* image;
    static uint64_t imageSize;
    // Every look-up of an item comes here, so a test build can fail each one, as the
    // resource look-up of the other flavour can fail.
    SYS_FAULT_POINT(return false);
    if (image == NULL) {
        int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st;
        void* view = MAP_FAILED;
        if (fstat(fd, &st) == 0 && st.st_size > 0)
            view = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        if (view == MAP_FAILED)
            return false;
        image = (const unsigned char*)view;
        imageSize = (uint64_t)st.st_size;
    }
    *base = image;
    *size = imageSize;
    return true;
}

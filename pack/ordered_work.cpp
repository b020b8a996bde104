// The threads that packing work runs on.
#include "ordered_work.h"

#include <algorithm>

size_t PackingThreads() {
    return std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
}

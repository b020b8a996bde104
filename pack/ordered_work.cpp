// The threads that packing work runs on.
#include "ordered_work.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "pack_error.h"

size_t PackingThreads() {
    // set by hand: the block codecs' encoders take memory for each thread, and a package is
    // the same bytes whatever the number
    if (const char* set = std::getenv("SXE_PACK_THREADS")) {
        const std::string text = set;
        size_t threads = 0;
        bool valid = !text.empty() && text.size() <= 2;
        for (char c : text) {
            valid = valid && c >= '0' && c <= '9';
            threads = threads * 10 + (size_t)(c - '0');
        }
        if (!valid || threads < 1 || threads > kMaxPackingThreads)
            throw PackError("SXE_PACK_THREADS takes 1 to " + std::to_string(kMaxPackingThreads) +
                            ", not " + text);
        return threads;
    }
    return std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
}

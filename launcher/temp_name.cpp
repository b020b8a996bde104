// Temporary names.
#include "temp_name.h"

#include "package/package_format.h"
#include "platform.h"
#include "text.h"

uint64_t DrawNameNumber(void) {
    // the count starts once per process where the process's seed says
    static uint64_t next;
    if (__atomic_load_n(&next, __ATOMIC_RELAXED) == 0) {
        uint64_t unset = 0;
        __atomic_compare_exchange_n(&next, &unset, SysProcessSeed() | 1, false, __ATOMIC_RELAXED,
                                    __ATOMIC_RELAXED);
    }
    // a step and the mixing of a splittable generator: neighbouring counts give unrelated
    // numbers, and no number comes twice within the process
    uint64_t z = __atomic_fetch_add(&next, 0x9E3779B97F4A7C15u, __ATOMIC_RELAXED);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

bool ComposeTempName(const char* directory, char* name) {
    char file[sizeof kTemporaryPrefix + kTemporaryDigits + sizeof kTemporaryExtension];
    size_t length = 0;
    AppendText(file, sizeof file, &length, kTemporaryPrefix);
    uint64_t number = DrawNameNumber();
    for (int i = kTemporaryDigits - 1; i >= 0; --i, number >>= 4)
        file[length + i] = "0123456789ABCDEF"[number & 15];
    length += kTemporaryDigits;
    file[length] = '\0';
    AppendText(file, sizeof file, &length, kTemporaryExtension);
    if (JoinText(name, kMaxPath, directory, file))
        return true;
    name[0] = '\0';
    return false;
}

// The PE checksum.
#include "pe_checksum.h"

// The sum of the image's 16-bit little-endian words with the carries folded back in, plus its
// length. Folding once at the end gives what folding after every word gives.
void PeChecksumSum::Add(const uint8_t* bytes, size_t n) {
    size_t i = 0;
    if ((length_ & 1) != 0 && n > 0)
        sum_ += (uint32_t)bytes[i++] << 8; // the high half of a word begun before
    for (; i + 1 < n; i += 2)
        sum_ += bytes[i] | (uint32_t)bytes[i + 1] << 8;
    if (i < n)
        sum_ += bytes[i];
    length_ += n;
}

uint32_t PeChecksumSum::Value() const {
    uint64_t sum = sum_;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return (uint32_t)sum + (uint32_t)length_;
}

// The PE checksum: the image's 16-bit words summed with their carries, plus its length.
#pragma once

#include <cstddef>
#include <cstdint>

// The PE checksum, taken over an image's bytes in order, with the checksum field given as 0.
class PeChecksumSum {
  public:
    void Add(const uint8_t* bytes, size_t n);
    uint32_t Value() const;

  private:
    uint64_t sum_ = 0, length_ = 0;
};

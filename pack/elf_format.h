// The fields of ELF images that sxe-pack reads: enough to tell a posix launcher stub's
// architecture, and so the flavour of a posix package.
#pragma once

#include <cstdint>

// The identification bytes, then the 16-bit machine at a fixed offset in both classes.
constexpr uint32_t kElfClass = 4, kElfMachine = 18;
constexpr uint8_t kElfClass64 = 2;
constexpr uint16_t kElfMachineX86_64 = 62, kElfMachineAArch64 = 183;

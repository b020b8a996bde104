// The zstd codec's block: one zstd frame that records its content size and expands on its own
// into memory, the unit that the launcher's workers take side by side. The frame format is
// zstd's own (RFC 8878); a block holds exactly one frame, no checksum (the package's check
// values hold the CRC-32 of every entry).
#pragma once

#include <stdint.h>

// The largest window a block is coded with: a block never reaches past it.
const uint32_t kZstdMaxWindowLog = 25; // 32 MiB
const uint32_t kZstdMinWindowLog = 10; // the format's least

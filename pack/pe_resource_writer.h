// Rewriting the resources of PE32 and PE32+ executables.
#pragma once

#include <cstdint>
#include <vector>

#include "pe_resources.h"

// An image to write out: its bytes in order, of which an external piece comes from elsewhere.
struct PePiece {
    std::vector<uint8_t> bytes;
    const ResourceData* external = nullptr;
};
struct PeLayout {
    std::vector<PePiece> pieces;
    uint32_t checksumOffset = 0; // the checksum field, written as 0: PeChecksumSum fills it
};

// A copy of image whose resources are exactly table, with its section table, sizes, resource
// and relocation directories brought up to date; external data stays external. A certificate
// table cannot stay valid and is dropped (*droppedCertificate tells). Throws when the image
// has no room for the resources.
PeLayout LayOutResources(const PeImage& image, const ResourceTable& table,
                         bool* droppedCertificate);

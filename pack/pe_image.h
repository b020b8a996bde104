// The headers and section table of a PE32 or PE32+ image, as the resource code needs them.
#pragma once

#include <cstdint>
#include <vector>

#include "pack_error.h"

struct PeSection {
    char name[8];
    uint32_t virtualSize, virtualAddress, rawSize, rawPointer, characteristics;
};

// The parts of a PE32 or PE32+ image that the resource writer needs; Parse checks them.
struct PeImage {
    std::vector<uint8_t> file;   // the whole image, or (ParseHead) its first bytes
    uint64_t fileSize = 0;       // of the whole image
    bool pe32Plus = false;       // a 64-bit image: its data directories sit further on
    uint32_t optionalHeader = 0; // file offset
    uint32_t directories = 0;    // file offset of the data directory table
    uint32_t sectionTable = 0;   // file offset
    uint32_t sizeOfHeaders = 0, fileAlignment = 0, sectionAlignment = 0;
    uint16_t machine = 0, subsystem = 0, characteristics = 0;
    std::vector<PeSection> sections;

    // Throws PackError naming what is wrong when file is not a sound PE32 or PE32+ image.
    static PeImage Parse(std::vector<uint8_t> file);
    // The same from the first bytes of an image of fileSize bytes, enough to hold its headers:
    // for images too large to read at once.
    static PeImage ParseHead(std::vector<uint8_t> head, uint64_t fileSize);
    uint32_t Directory(int index, uint32_t* size) const;
    const PeSection* SectionAt(uint32_t rva) const;
    // The section whose bytes in the file hold [rva, rva + size); an empty range may sit at
    // the very end of a section.
    const PeSection* SectionHolding(uint32_t rva, uint32_t size) const;
};

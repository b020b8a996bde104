// The headers and section table of a PE32 or PE32+ image.
#include "pe_image.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "package/byte_order.h"
#include "pe_format.h"
#include "pack_error.h"

namespace {

// Being [[noreturn]], Fail lets Le32 and Le16 end without a return after it.
[[noreturn]] void Fail(const std::string& why) {
    throw PackError(why);
}

// Bounds are those of the bytes read, which may be only the head: a field beyond them counts as
// truncated headers.
uint32_t Le32(const std::vector<uint8_t>& f, size_t at) {
    if (at + 4 > f.size())
        Fail("truncated PE headers");
    return ReadLe32(&f[at]);
}
uint16_t Le16(const std::vector<uint8_t>& f, size_t at) {
    if (at + 2 > f.size())
        Fail("truncated PE headers");
    return (uint16_t)ReadLe16(&f[at]);
}

} // namespace

PeImage PeImage::Parse(std::vector<uint8_t> file) {
    // With the whole file in hand, the head is the file, and fileSize is its length.
    uint64_t size = file.size();
    return ParseHead(std::move(file), size);
}

PeImage PeImage::ParseHead(std::vector<uint8_t> file, uint64_t fileSize) {
    PeImage image;
    image.fileSize = fileSize;
    if (file.size() < kDosHeaderSize || file[0] != 'M' || file[1] != 'Z')
        Fail("not a Windows executable (no MZ header)");
    uint32_t pe = Le32(file, kDosLfanew);
    // file.size() is at least kDosHeaderSize here, so size - 4 cannot wrap.
    if (pe > file.size() - 4 || Le32(file, pe) != kPeSignature)
        Fail("not a PE image (no PE signature)");
    uint32_t coff = pe + 4;
    image.machine = Le16(file, coff + kCoffMachine);
    uint16_t count = Le16(file, coff + kCoffSections);
    uint16_t optionalSize = Le16(file, coff + kCoffOptionalSize);
    image.characteristics = Le16(file, coff + kCoffFlags);
    image.optionalHeader = coff + kCoffHeaderSize;
    uint16_t magic = Le16(file, image.optionalHeader + kOptMagic);
    if (magic != kMagicPe32 && magic != kMagicPe32Plus)
        Fail("not a PE32 or PE32+ image");
    image.pe32Plus = magic == kMagicPe32Plus;
    uint32_t countAt = image.pe32Plus ? kOptDirectoryCountPe32Plus : kOptDirectoryCountPe32;
    uint32_t tableAt = image.pe32Plus ? kOptDirectoriesPe32Plus : kOptDirectoriesPe32;
    // Both the optional header size and its count must cover every directory up to the relocation
    // one.
    if (optionalSize < tableAt + kDirectoryEntrySize * kDirectoriesNeeded ||
        Le32(file, image.optionalHeader + countAt) < kDirectoriesNeeded)
        Fail("PE optional header too small");
    image.directories = image.optionalHeader + tableAt;
    image.sectionAlignment = Le32(file, image.optionalHeader + kOptSectionAlign);
    image.fileAlignment = Le32(file, image.optionalHeader + kOptFileAlign);
    image.sizeOfHeaders = Le32(file, image.optionalHeader + kOptHeadersSize);
    image.subsystem = Le16(file, image.optionalHeader + kOptSubsystem);
    // Alignments must be nonzero powers of two, with file alignment at or below section alignment
    // and each under the loader's limit.
    if (image.fileAlignment == 0 || image.sectionAlignment == 0 ||
        image.fileAlignment > kMaxFileAlignment || image.sectionAlignment < image.fileAlignment ||
        image.sectionAlignment > kMaxSectionAlignment ||
        (image.fileAlignment & (image.fileAlignment - 1)) != 0 ||
        (image.sectionAlignment & (image.sectionAlignment - 1)) != 0)
        Fail("bad PE alignment");
    image.sectionTable = image.optionalHeader + optionalSize;
    // Summed in 64 bits, so a large count cannot wrap past the check.
    if ((uint64_t)image.sectionTable + (uint64_t)count * kSectionHeaderSize > file.size())
        Fail("truncated PE section table");
    if (image.sizeOfHeaders > file.size() ||
        image.sectionTable + (uint32_t)count * kSectionHeaderSize > image.sizeOfHeaders)
        Fail("PE headers larger than their stated size or the file");
    uint64_t mappedEnd = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* h = &file[image.sectionTable + i * kSectionHeaderSize];
        PeSection s;
        std::memcpy(s.name, h + kSectionName, kSectionNameSize);
        s.virtualSize = ReadLe32(h + kSectionVirtualSize);
        s.virtualAddress = ReadLe32(h + kSectionVirtualAddress);
        s.rawSize = ReadLe32(h + kSectionRawSize);
        s.rawPointer = ReadLe32(h + kSectionRawPointer);
        s.characteristics = ReadLe32(h + kSectionCharacteristics);
        // Raw data is checked against the whole file's size, not the head.
        if (s.rawSize != 0 && (uint64_t)s.rawPointer + s.rawSize > fileSize)
            Fail("PE section data beyond the end of the file");
        // the loader maps sections in ascending order, each after the one before; the
        // writer places the new resources after the last one
        uint64_t end = (uint64_t)s.virtualAddress + std::max(s.virtualSize, s.rawSize);
        // Each section must start at or after the previous one's extent. A section at 0x1000 with
        // extent 0x2000 ends at 0x3000, so a next one at 0x2000 fails.
        if (end > 0xFFFFFFFFu || (!image.sections.empty() && s.virtualAddress < mappedEnd))
            Fail("PE sections overlap or are out of order");
        mappedEnd = end;
        image.sections.push_back(s);
    }
    image.file = std::move(file);
    return image;
}

uint32_t PeImage::Directory(int index, uint32_t* size) const {
    // The size comes back through size and the address is returned; both are bounds-checked
    // against the bytes held.
    uint32_t at = directories + kDirectoryEntrySize * (uint32_t)index;
    *size = Le32(file, at + kDirectorySize);
    return Le32(file, at + kDirectoryAddress);
}

const PeSection* PeImage::SectionAt(uint32_t rva) const {
    for (const PeSection& s : sections) {
        // The larger of virtual and raw size counts, so an RVA in a section's zero-filled tail
        // still finds it.
        uint32_t extent = std::max(s.virtualSize, s.rawSize);
        if (rva >= s.virtualAddress && rva - s.virtualAddress < extent)
            return &s;
    }
    return nullptr;
}

const PeSection* PeImage::SectionHolding(uint32_t rva, uint32_t size) const {
    for (const PeSection& s : sections) {
        // The whole range must lie in raw data; the subtraction form avoids overflow. With raw
        // size 0x200 at 0x1000, rva 0x1100 with size 0x100 fits, but size 0x101 does not.
        if (rva >= s.virtualAddress && rva - s.virtualAddress <= s.rawSize &&
            size <= s.rawSize - (rva - s.virtualAddress))
            return &s;
    }
    return nullptr;
}

// Rewriting the resources of a PE image: the writer lays the tree out breadth-first, then the
// data entries, the names and the data, each blob 8-aligned, in a new section behind the
// image's others; a relocation section after the old resources moves behind the new ones
// (nothing refers to either by address).
#include "pe_resource_writer.h"

#include <algorithm>
#include <cstring>

#include "package/byte_order.h"
#include "pe_format.h"
#include "pack_error.h"

namespace {

// Rounds v up to the next multiple of a, which must not be zero: Align(13, 8) is 16 and Align(16,
// 8) stays 16.
uint32_t Align(uint32_t v, uint32_t a) {
    return (v + a - 1) / a * a;
}

// The 64-bit form, used where a sum may pass 32 bits before it is checked against UINT32_MAX.
uint64_t Align64(uint64_t v, uint64_t a) {
    return (v + a - 1) / a * a;
}

// A resource section laid out: the tree, then the data, some of it external.
struct Section {
    // The section's bytes in output order; an external piece carries no bytes, only the data it
    // stands for.
    std::vector<PePiece> pieces;
    // The laid-out size, the last blob's padding included; it becomes the section's virtual size.
    uint64_t size = 0;
};

// Lays out a resource section for the given RVA.
Section BuildSection(const ResourceTable& table, uint32_t rva) {
    // A directory is a fixed header followed by one entry for each child.
    auto directorySize = [](size_t entries) {
        return (uint32_t)(kResDirectorySize + kResEntrySize * entries);
    };
    // Sizes of the three directory levels, then the data entries and names.
    uint32_t dirBytes = directorySize(table.size());
    uint32_t dataEntries = 0, nameBytes = 0;
    // A name takes a length field and two bytes per UTF-16 unit; an id takes no room outside its
    // entry.
    auto nameSize = [](const ResourceKey& k) {
        return k.named ? (uint32_t)(kResNameLength + 2 * k.name.size()) : 0u;
    };
    for (const auto& [type, names] : table) {
        dirBytes += directorySize(names.size());
        nameBytes += nameSize(type);
        for (const auto& [name, languages] : names) {
            dirBytes += directorySize(languages.size());
            nameBytes += nameSize(name);
            dataEntries += (uint32_t)languages.size();
        }
    }
    // The tree is directories first, then the data entries, then the names, with the blobs
    // starting at the next 8-aligned offset. With 16-byte headers and 8-byte entries, one id type
    // holding one id name holding one language needs 3 × 24 = 72 directory bytes. One 16-byte data
    // entry ends at 88, and with no names the blobs start at 88.
    uint32_t entriesAt = dirBytes;
    uint32_t namesAt = entriesAt + kResDataEntrySize * dataEntries;
    uint32_t blobsAt = Align(namesAt + nameBytes, kResDataAlignment);
    uint64_t total = blobsAt;
    for (const auto& [type, names] : table)
        for (const auto& [name, languages] : names)
            for (const auto& [language, data] : languages)
                total = Align64(total + data.Size(), kResDataAlignment);
    // Checked before any RVA is written, so each rva + offset written below fits in 32 bits.
    if ((uint64_t)rva + total > UINT32_MAX)
        throw PackError("no room for the resources in the image's address space");

    // Holds only the tree for now; zero-filled, so header fields that are never written stay 0.
    std::vector<uint8_t> out(blobsAt, 0);
    // The first type directory goes right after the root's header and entries.
    uint32_t nextDir = directorySize(table.size()), nextEntry = entriesAt, nextName = namesAt;
    uint64_t nextBlob = blobsAt;
    // Gives the entry's name field: an id as it is, or the high bit joined with the offset of the
    // name's length-prefixed text.
    auto writeName = [&](const ResourceKey& k) -> uint32_t {
        if (!k.named)
            return k.id;
        uint32_t at = nextName;
        WriteLe16(&out[at], (uint32_t)k.name.size());
        for (size_t i = 0; i < k.name.size(); ++i)
            WriteLe16(&out[at + kResNameLength + 2 * i], k.name[i]);
        nextName += nameSize(k);
        return kResHighBit | at;
    };
    auto writeHeader = [&](uint32_t at, size_t named, size_t ids) {
        WriteLe16(&out[at + kResDirectoryNamed], (uint32_t)named);
        WriteLe16(&out[at + kResDirectoryIds], (uint32_t)ids);
    };
    // The maps keep named keys first, so the named entries come before the id entries, as the two
    // counts in each header claim.
    auto countNamed = [](const auto& map) {
        size_t n = 0;
        for (const auto& kv : map)
            n += kv.first.named ? 1 : 0;
        return n;
    };

    // Breadth-first: the root's entries point at the type directories laid out after it, and
    // so on; directory offsets are handed out in the order the levels are written.
    writeHeader(0, countNamed(table), table.size() - countNamed(table));
    // Pairs the offset handed to each type directory with its names, so that the next level can
    // write the directory there.
    std::vector<std::pair<uint32_t, const std::map<ResourceKey, std::map<uint16_t, ResourceData>>*>>
        typeDirs;
    // The root's first entry lies right after its header.
    uint32_t slot = kResDirectorySize;
    for (const auto& [type, names] : table) {
        WriteLe32(&out[slot + kResEntryName], writeName(type));
        // The high bit marks an entry that leads to a subdirectory, not to data.
        WriteLe32(&out[slot + kResEntryOffset], kResHighBit | nextDir);
        typeDirs.push_back({nextDir, &names});
        nextDir += directorySize(names.size());
        slot += kResEntrySize;
    }
    // The name directories, gathered as the type directories are written, in the order their
    // offsets were handed out.
    std::vector<std::pair<uint32_t, const std::map<uint16_t, ResourceData>*>> nameDirs;
    for (const auto& [at, names] : typeDirs) {
        writeHeader(at, countNamed(*names), names->size() - countNamed(*names));
        uint32_t s = at + kResDirectorySize;
        for (const auto& [name, languages] : *names) {
            WriteLe32(&out[s + kResEntryName], writeName(name));
            WriteLe32(&out[s + kResEntryOffset], kResHighBit | nextDir);
            nameDirs.push_back({nextDir, &languages});
            nextDir += directorySize(languages.size());
            s += kResEntrySize;
        }
    }
    // The data in the order its data entries were written, which is also the order of its RVAs.
    std::vector<const ResourceData*> blobs;
    for (const auto& [at, languages] : nameDirs) {
        writeHeader(at, 0, languages->size());
        uint32_t s = at + kResDirectorySize;
        for (const auto& [language, data] : *languages) {
            WriteLe32(&out[s + kResEntryName], language);
            // No high bit here: a language entry points at a data entry, which is what
            // ReadResources expects at the third level.
            WriteLe32(&out[s + kResEntryOffset], nextEntry);
            // nextBlob advances exactly as total did in the sizing loop, so the last blob ends at
            // total.
            WriteLe32(&out[nextEntry + kResDataRva], rva + (uint32_t)nextBlob);
            WriteLe32(&out[nextEntry + kResDataSize], (uint32_t)data.Size());
            WriteLe32(&out[nextEntry + kResDataCodePage], data.codePage);
            blobs.push_back(&data);
            nextBlob = Align64(nextBlob + data.Size(), kResDataAlignment);
            nextEntry += kResDataEntrySize;
            s += kResEntrySize;
        }
    }

    // The data in the same order: in-memory bytes join the piece being built, external data
    // gets a piece of its own.
    Section section;
    section.size = total;
    for (const ResourceData* data : blobs) {
        // External data ends the piece built so far; out is cleared after the move so that it can
        // start the next piece.
        if (data->external) {
            section.pieces.push_back({std::move(out), nullptr});
            section.pieces.push_back({{}, data});
            out.clear();
        } else {
            out.insert(out.end(), data->bytes.begin(), data->bytes.end());
        }
        // Each blob is padded to 8 bytes; an external blob's padding opens the next in-memory
        // piece. A 13-byte blob gets 3 zero bytes.
        out.resize(out.size() + (Align64(data->Size(), kResDataAlignment) - data->Size()), 0);
    }
    // The bytes after the last external blob, possibly none.
    section.pieces.push_back({std::move(out), nullptr});
    return section;
}

void WriteSectionHeader(std::vector<uint8_t>& f, uint32_t at, const PeSection& s) {
    // Zeroed first, so the header fields not written here end up 0.
    std::fill(f.begin() + at, f.begin() + at + kSectionHeaderSize, 0);
    std::memcpy(&f[at + kSectionName], s.name, kSectionNameSize);
    WriteLe32(&f[at + kSectionVirtualSize], s.virtualSize);
    WriteLe32(&f[at + kSectionVirtualAddress], s.virtualAddress);
    WriteLe32(&f[at + kSectionRawSize], s.rawSize);
    WriteLe32(&f[at + kSectionRawPointer], s.rawPointer);
    WriteLe32(&f[at + kSectionCharacteristics], s.characteristics);
}

} // namespace

PeLayout LayOutResources(const PeImage& image, const ResourceTable& table,
                         bool* droppedCertificate) {
    // Kept sections and relocations are copied out of image.file, so it must be the whole image.
    if (image.file.size() != image.fileSize)
        throw PackError("the image is not all in memory");
    uint32_t size;
    uint32_t resourceRva = image.Directory(kDirResource, &size);
    // A resource directory of size 0 counts as none, so no section is taken for the resources.
    if (size == 0)
        resourceRva = 0;
    uint32_t relocationSize;
    uint32_t relocationRva = image.Directory(kDirRelocation, &relocationSize);
    uint32_t certificateSize;
    uint32_t certificateAt = image.Directory(kDirCertificate, &certificateSize);
    *droppedCertificate = certificateAt != 0 && certificateSize != 0;

    // The old resource and relocation sections go; they must come after all others.
    std::vector<PeSection> kept;
    const PeSection* relocation = nullptr;
    // Once a resource or relocation section is seen, any later section is refused, so only
    // trailing sections are dropped.
    bool movedSeen = false;
    for (const PeSection& s : image.sections) {
        // Sections are matched to the directories by their start address alone.
        bool isResource = resourceRva != 0 && s.virtualAddress == resourceRva;
        bool isRelocation = relocationSize != 0 && s.virtualAddress == relocationRva;
        if (isResource || isRelocation) {
            movedSeen = true;
            if (isRelocation)
                relocation = &s;
            continue;
        }
        if (movedSeen)
            throw PackError("resources or relocations are not the last sections");
        kept.push_back(s);
    }
    if (kept.empty())
        throw PackError("PE image has no sections");

    // virtualEnd takes the larger of each kept section's virtual and raw size; rawEnd is never
    // less than the headers.
    uint32_t virtualEnd = 0, rawEnd = image.sizeOfHeaders;
    for (const PeSection& s : kept) {
        virtualEnd = std::max(virtualEnd, s.virtualAddress + std::max(s.virtualSize, s.rawSize));
        if (s.rawSize != 0)
            rawEnd = std::max(rawEnd, s.rawPointer + s.rawSize);
    }
    // The end of all raw data, dropped sections included, is used only to check for trailing
    // bytes.
    uint32_t lastRaw = rawEnd;
    for (const PeSection& s : image.sections)
        if (s.rawSize != 0)
            lastRaw = std::max(lastRaw, s.rawPointer + s.rawSize);
    uint32_t fileEnd = *droppedCertificate ? certificateAt : (uint32_t)image.file.size();
    // The data must end between the last section's end and its file-aligned end. With lastRaw at
    // 0x1234 and an alignment of 0x200, fileEnd must lie in [0x1234, 0x1400].
    if (fileEnd > Align(lastRaw, image.fileAlignment) || fileEnd < lastRaw)
        throw PackError("PE image carries data after its sections");

    // the new sections must fit the 32-bit address space after the kept ones
    uint64_t resourcesAt = Align64(virtualEnd, image.sectionAlignment);
    if (resourcesAt > UINT32_MAX)
        throw PackError("no room for the resources in the image's address space");
    Section tree = BuildSection(table, (uint32_t)resourcesAt);
    // The image's end with the new section and, when present, the moved relocations, each
    // section-aligned.
    uint64_t imageEnd = resourcesAt + Align64(tree.size, image.sectionAlignment);
    if (relocation != nullptr)
        imageEnd +=
            Align64(std::max(relocation->virtualSize, relocation->rawSize), image.sectionAlignment);
    if (imageEnd > UINT32_MAX)
        throw PackError("no room for the resources in the image's address space");

    PeSection resources{};
    std::memcpy(resources.name, ".rsrc\0\0\0", kSectionNameSize);
    resources.virtualAddress = (uint32_t)resourcesAt;
    resources.virtualSize = (uint32_t)tree.size;
    // Placed at the end of the kept sections' raw data, so the bytes of the dropped sections are
    // left behind.
    resources.rawPointer = Align(rawEnd, image.fileAlignment);
    // Never less than tree.size, so the tail below has a size of zero or more.
    resources.rawSize = Align((uint32_t)tree.size, image.fileAlignment);
    resources.characteristics = kScnInitializedData | kScnRead;
    std::vector<PeSection> sections = kept;
    sections.push_back(resources);
    PeSection movedRelocation{};
    if (relocation != nullptr) {
        // Keeps its sizes and characteristics; only where it sits changes.
        movedRelocation = *relocation;
        movedRelocation.virtualAddress =
            Align(resources.virtualAddress + resources.virtualSize, image.sectionAlignment);
        // Directly after the resources' raw bytes, which end file-aligned.
        movedRelocation.rawPointer = resources.rawPointer + resources.rawSize;
        sections.push_back(movedRelocation);
    }
    // The grown table must end both inside the headers and before any section's raw data.
    uint32_t tableEnd = image.sectionTable + kSectionHeaderSize * (uint32_t)sections.size();
    uint32_t firstRaw = UINT32_MAX;
    for (const PeSection& s : kept)
        if (s.rawSize != 0)
            firstRaw = std::min(firstRaw, s.rawPointer);
    if (tableEnd > image.sizeOfHeaders || tableEnd > firstRaw)
        throw PackError("no room for another section header");

    // The headers and kept sections, the new section, then the moved relocations.
    std::vector<uint8_t> out(image.file.begin(), image.file.begin() + rawEnd);
    // Pads the headers and kept sections with zeros up to the new section.
    out.resize(resources.rawPointer, 0);
    PeLayout layout;
    // A placeholder: the headers are still edited below and are moved in at the end.
    layout.pieces.push_back({{}, nullptr}); // the headers, filled in below
    for (PePiece& piece : tree.pieces)
        layout.pieces.push_back(std::move(piece));
    // Pads the tree out to rawSize, then carries the relocation bytes unchanged.
    std::vector<uint8_t> tail(resources.rawSize - tree.size, 0);
    if (relocation != nullptr) {
        const uint8_t* from = &image.file[relocation->rawPointer];
        tail.insert(tail.end(), from, from + relocation->rawSize);
    }
    layout.pieces.push_back({std::move(tail), nullptr});

    // The section table, then the header fields that follow from it.
    uint32_t coff = image.optionalHeader - kCoffHeaderSize;
    // Clears as many headers as the longer of the old and new tables, so that no stale header is
    // left when the table shrinks.
    std::fill(out.begin() + image.sectionTable,
              out.begin() + image.sectionTable +
                  kSectionHeaderSize * std::max(sections.size(), image.sections.size()),
              0);
    for (size_t i = 0; i < sections.size(); ++i)
        WriteSectionHeader(out, image.sectionTable + kSectionHeaderSize * (uint32_t)i, sections[i]);
    WriteLe16(&out[coff + kCoffSections], (uint32_t)sections.size());
    const PeSection& last = sections.back();
    uint32_t opt = image.optionalHeader;
    // SizeOfImage follows from the last section, which is the new resources or the moved
    // relocations.
    WriteLe32(&out[opt + kOptImageSize],
              Align(last.virtualAddress + std::max(last.virtualSize, last.rawSize),
                    image.sectionAlignment));
    // The sum of the raw sizes of the sections marked as initialized data.
    uint32_t initialized = 0;
    for (const PeSection& s : sections)
        if (s.characteristics & kScnInitializedData)
            initialized += s.rawSize;
    WriteLe32(&out[opt + kOptInitializedData], initialized);
    auto directory = [&](uint32_t index) {
        return &out[image.directories + kDirectoryEntrySize * index];
    };
    WriteLe32(directory(kDirResource) + kDirectoryAddress, resources.virtualAddress);
    WriteLe32(directory(kDirResource) + kDirectorySize, resources.virtualSize);
    // The relocation directory's size is left as it was; only its address moves.
    if (relocation != nullptr)
        WriteLe32(directory(kDirRelocation) + kDirectoryAddress, movedRelocation.virtualAddress);
    WriteLe32(directory(kDirCertificate) + kDirectoryAddress, 0);
    WriteLe32(directory(kDirCertificate) + kDirectorySize, 0);
    // Zeroed so that the checksum can be computed later over the output, at the offset recorded
    // here.
    WriteLe32(&out[opt + kOptChecksum], 0);
    layout.checksumOffset = opt + kOptChecksum;
    layout.pieces[0].bytes = std::move(out);
    return layout;
}

// Reading the resource tree of a PE image (the tree's layout: pe_format.h).
#include "pe_resources.h"

#include <algorithm>

#include "package/byte_order.h"
#include "pe_format.h"
#include "pack_error.h"

namespace {

// A cap on the directory entries of the whole tree, counted across all directories.
constexpr int kMaxTreeEntries = 65536;

[[noreturn]] void Fail(const std::string& why) {
    throw PackError(why);
}

// Folds only ASCII letters; other units compare as they are.
char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? (char16_t)(c - 32) : c;
}

} // namespace

// Named keys sort before ids and compare by upper-cased text, then by length. The final exact
// comparison keeps names that differ only in case apart: "A" and "a" tie on upper case and length,
// and "A" comes first because u'A' < u'a'.
bool ResourceKey::operator<(const ResourceKey& other) const {
    if (named != other.named)
        return named;
    if (!named)
        return id < other.id;
    size_t n = std::min(name.size(), other.name.size());
    for (size_t i = 0; i < n; ++i)
        if (Upper(name[i]) != Upper(other.name[i]))
            return Upper(name[i]) < Upper(other.name[i]);
    if (name.size() != other.name.size())
        return name.size() < other.name.size();
    return name < other.name;
}

namespace {

struct TreeReader {
    const PeImage& image;
    const PeSection& section;
    const RangeReader* reader; // when the image is not all in memory
    int entriesSeen = 0;
    uint64_t bytesTaken = 0;    // entries may share data, but not without end
    std::vector<uint8_t> piece; // what At read last through the reader

    // The bytes at offset in the section; valid until the next call.
    const uint8_t* At(uint32_t offset, uint32_t size) {
        // Tested in this order so that offset + size is never formed and cannot wrap.
        if (offset > section.rawSize || size > section.rawSize - offset)
            Fail("resource tree points outside its section");
        if (reader == nullptr)
            return &image.file[section.rawPointer + offset];
        // Each call reads anew and replaces piece, which is why an earlier pointer lapses.
        piece = (*reader)((uint64_t)section.rawPointer + offset, size);
        return piece.data();
    }

    ResourceKey Key(uint32_t field) {
        // Without the high bit, the low 16 bits are the id.
        if (!(field & kResHighBit))
            return ResourceKey::Id((uint16_t)field);
        uint32_t offset = field & ~kResHighBit;
        uint32_t length = ReadLe16(At(offset, kResNameLength));
        const uint8_t* p = At(offset + kResNameLength, length * 2);
        ResourceKey key;
        key.named = true;
        for (uint32_t i = 0; i < length; ++i)
            key.name.push_back((char16_t)ReadLe16(p + 2 * i));
        return key;
    }

    // Calls visit(key, entryOffsetField) for each entry of the directory at offset.
    template <typename Visit> void Directory(uint32_t offset, Visit visit) {
        const uint8_t* header = At(offset, kResDirectorySize);
        uint32_t count =
            ReadLe16(header + kResDirectoryNamed) + ReadLe16(header + kResDirectoryIds);
        // Counted before any entry is read, so a tree whose directories point back into themselves
        // still stops at the cap.
        entriesSeen += (int)count;
        if (entriesSeen > kMaxTreeEntries)
            Fail("resource tree too large");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = At(offset + kResDirectorySize + kResEntrySize * i, kResEntrySize);
            visit(Key(ReadLe32(e + kResEntryName)), ReadLe32(e + kResEntryOffset));
        }
    }

    uint32_t Subdirectory(uint32_t field) {
        if (!(field & kResHighBit))
            Fail("resource tree has data where a directory belongs");
        return field & ~kResHighBit;
    }

    ResourceData Data(uint32_t field) {
        if (field & kResHighBit)
            Fail("resource tree is deeper than three levels");
        const uint8_t* entry = At(field, kResDataEntrySize);
        uint32_t rva = ReadLe32(entry + kResDataRva), size = ReadLe32(entry + kResDataSize);
        // The data entry holds an RVA; the section holding it gives the matching file offset.
        const PeSection* holder = image.SectionHolding(rva, size);
        if (holder == nullptr)
            Fail("resource data outside the file");
        uint64_t at = (uint64_t)holder->rawPointer + (rva - holder->virtualAddress);
        // Several entries may name the same bytes; the sum of all their sizes is capped at four
        // times the file's size.
        bytesTaken += size;
        if (bytesTaken > 4 * image.fileSize)
            Fail("resource data overlaps itself too often");
        ResourceData data;
        data.codePage = ReadLe32(entry + kResDataCodePage);
        if (reader != nullptr) {
            data.external = true;
            data.at = at;
            data.size = size;
        } else {
            data.bytes.assign(&image.file[at], &image.file[at] + size);
        }
        return data;
    }
};

} // namespace

ResourceTable ReadResources(const PeImage& image, const RangeReader* reader) {
    ResourceTable table;
    uint32_t size;
    uint32_t rva = image.Directory(kDirResource, &size);
    // An image without a resource directory yields an empty table, not an error.
    if (rva == 0 || size == 0)
        return table;
    const PeSection* section = image.SectionAt(rva);
    if (section == nullptr || section->virtualAddress != rva)
        Fail("resource directory does not start a section");
    TreeReader tree{image, *section, reader, 0, 0, {}};
    tree.Directory(0, [&](const ResourceKey& type, uint32_t typeField) {
        tree.Directory(tree.Subdirectory(typeField),
                       [&](const ResourceKey& name, uint32_t nameField) {
                           tree.Directory(tree.Subdirectory(nameField),
                                          [&](const ResourceKey& language, uint32_t dataField) {
                                              if (language.named)
                                                  Fail("resource language given by name");
                                              // A repeated key at any level overwrites the data
                                              // read earlier.
                                              table[type][name][language.id] = tree.Data(dataField);
                                          });
                       });
    });
    return table;
}

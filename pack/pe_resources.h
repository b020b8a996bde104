// The resources of PE32 and PE32+ executables: the tree as a table, and its reader.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pe_image.h"

// A resource type or name: an integer id or a UTF-16 name. Named ones sort first, by their
// upper-case text, then ids in ascending order, which is the order the tree must keep.
struct ResourceKey {
    bool named = false;
    uint16_t id = 0;
    std::u16string name;
    static ResourceKey Id(uint16_t id) { return ResourceKey{false, id, {}}; }
    bool operator<(const ResourceKey& other) const;
    bool operator==(const ResourceKey& other) const {
        return named == other.named && id == other.id && name == other.name;
    }
};

// A resource's data: its bytes in memory, or (external) where they lie in a file: the image
// it was read from without its data, or a file that the writer copies from.
struct ResourceData {
    std::vector<uint8_t> bytes;
    uint32_t codePage = 0;
    bool external = false;
    uint64_t at = 0;   // external: the file offset of the first byte
    uint32_t size = 0; // external: the number of bytes
    uint64_t Size() const { return external ? size : bytes.size(); }
    bool operator==(const ResourceData& other) const {
        return bytes == other.bytes && codePage == other.codePage && external == other.external &&
               at == other.at && size == other.size;
    }
};

// type -> name -> language -> data
using ResourceTable =
    std::map<ResourceKey, std::map<ResourceKey, std::map<uint16_t, ResourceData>>>;

enum : uint16_t {
    kResourceIcon = 3,
    kResourceGroupIcon = 14,
    kResourceVersion = 16,
};

// Reads size bytes at a file offset of the image, for images parsed from their head alone.
using RangeReader = std::function<std::vector<uint8_t>(uint64_t at, uint32_t size)>;

// The resource tree of the image (empty when it has none). Throws on a damaged tree. With a
// reader, the tree is read through it and the data is left external, at its place in the file.
ResourceTable ReadResources(const PeImage& image, const RangeReader* reader = nullptr);

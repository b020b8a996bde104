// A package's items in the block layout. The catalog is written after the blocks, since only
// they give each entry's CRC-32 (the tables record where each item lies, in any order); it is
// made once before, without them, so that entries that the format cannot hold are refused
// before the first block is compressed.
#include "block_layout.h"

#include <string>

#include "block_packer.h"
#include "catalog_writer.h"
#include "package/crc32.h"
#include "package/package_format.h"
#include "szdd_encoder.h"

namespace {

// The catalog's records in stream order. Windows packages record no permission bits, so that
// the package does not depend on the system that packed it.
std::vector<CatalogRecord> Records(const Plan& plan, const StreamLayout& layout,
                                   const std::vector<EntrySource>& sources,
                                   const std::vector<uint32_t>& crcs, bool modes) {
    std::vector<CatalogRecord> records;
    records.reserve(layout.order.size());
    for (size_t k = 0; k < layout.order.size(); ++k) {
        const size_t entry = layout.order[k];
        records.push_back({plan.entries[entry].name, sources[entry].size,
                           crcs.empty() ? 0 : crcs[k], modes ? sources[entry].mode : 0});
    }
    return records;
}

} // namespace

StreamLayout StreamLayoutOf(const Plan& plan) {
    std::vector<std::string> names;
    names.reserve(plan.entries.size());
    for (const PlannedEntry& entry : plan.entries)
        names.push_back(entry.name);
    StreamLayout layout;
    layout.order = StreamOrder(names);
    for (size_t k = 0; k < layout.order.size(); ++k)
        if (layout.order[k] == 0)
            layout.program = (uint32_t)k;
    return layout;
}

void CheckBlockLayout(const Plan& plan, const std::vector<EntrySource>& sources,
                      uint32_t blockSize) {
    const StreamLayout layout = StreamLayoutOf(plan);
    WriteCatalog(Records(plan, layout, sources, {}, false), layout.program, blockSize);
}

void WriteBlockLayout(Target target, const Plan& plan, const std::vector<EntrySource>& sources,
                      const BlockCodec& codec, uint32_t blockSize,
                      const std::vector<uint8_t>& plugin, ItemWriter* writer, Progress* progress) {
    const StreamLayout layout = StreamLayoutOf(plan);
    std::vector<EntrySource> ordered;
    ordered.reserve(layout.order.size());
    for (size_t entry : layout.order)
        ordered.push_back(sources[entry]);
    writer->Add(kPluginItem, SzddCompress(plugin.data(), plugin.size()));
    const std::vector<uint32_t> crcs = PackBlocks(ordered, codec.pack, blockSize, writer, progress);
    const std::vector<uint8_t> catalog = WriteCatalog(
        Records(plan, layout, sources, crcs, !IsWindows(target)), layout.program, blockSize);
    StoredItem& item = writer->Add(kCatalogItem, codec.pack(catalog.data(), catalog.size()));
    item.check.expandedSize = (uint32_t)catalog.size();
    item.check.expandedCrc = Crc32(0, catalog.data(), catalog.size());
}

// Reading a package back as the launcher would take it.
#include "inspect.h"

#include <algorithm>
#include <cstdio>

#include "manifest_text.h"
#include "package/crc32.h"
#include "name_text.h"
#include "package/entry_name.h"
#include "package/package_format.h"
#include "plan.h"
#include "progress.h"
#include "pack_error.h"

namespace {

// The most of an item that is read into memory whole: the plug-in, and the manifest as text.
constexpr uint32_t kSmallItemLimit = 64u << 20;

// Eight lowercase hex digits, zero-padded: 0x1a2b gives "00001a2b".
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// What the check values say against the items: stored bytes, and expanded entries.
void CompareChecks(Inspection* o) {
    const Package& p = o->package;
    // A damaged table ends every comparison at once. A package that records no table has nothing
    // to compare, so no problem is reported.
    if (p.checks == Package::Checks::Damaged) {
        o->problems.push_back("the check table is damaged");
        return;
    }
    if (p.checks == Package::Checks::None)
        return;
    for (const auto& [id, place] : p.items) {
        std::string where = ItemName(id);
        auto c = p.check.find(id);
        if (c == p.check.end()) {
            o->problems.push_back(where + ": not in the check table");
            continue;
        }
        // A CRC noted while the item was expanded earlier is reused. Otherwise the item is read
        // once more through ExpandItem with no sink, only for its stored CRC.
        auto known = o->storedCrc.find(id);
        uint32_t crc = known != o->storedCrc.end()
                           ? known->second
                           : ExpandItem(*o->file, place, Codec::Lz, nullptr, nullptr).storedCrc;
        if (c->second.storedSize != place.size || c->second.storedCrc != crc)
            o->problems.push_back(where + ": stored bytes damaged (" + std::to_string(place.size) +
                                  " bytes, CRC-32 " + Hex(crc) + "; the table says " +
                                  std::to_string(c->second.storedSize) + " bytes, " +
                                  Hex(c->second.storedCrc) + ")");
    }
    // The other direction: table rows whose item the package lacks.
    for (const auto& [id, c] : p.check)
        if (!p.items.count(id))
            o->problems.push_back(ItemName(id) + ": in the check table, missing from the package");
    if (o->blocks) // the catalog's values: ExpandBlockEntries compares them
        return;
    // The items layout only. An entry is compared only if it expanded without error and its row
    // has expanded values. An entry already reported as failed is not reported a second time here.
    for (size_t k = 0; k < o->entries.size(); ++k) {
        auto c = p.check.find(EntryItem(k));
        const Expansion& e = o->expanded[k];
        // no expanded values (both 0), as assemble records them: the stored ones were checked
        if (c == p.check.end() || !e.ok ||
            (c->second.expandedSize == 0 && c->second.expandedCrc == 0))
            continue;
        if (c->second.expandedSize != e.size || c->second.expandedCrc != e.crc)
            o->problems.push_back(EntryName(k, o->entries[k]) +
                                  ": expands to other bytes than were packed");
    }
}

// The file an entry name lands on, spelt one way: its parts between either separator, without
// empty and "." parts, and (Windows) in upper case, as the system does not tell cases apart.
std::string Landing(const std::string& name, bool windowsNames) {
    // The loop runs one index past the end so the last part is flushed like the others:
    // "a//./b\\c" gives "a/b/c".
    std::string landing, part;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') {
            part += name[i];
            continue;
        }
        if (!part.empty() && part != ".")
            landing += (landing.empty() ? "" : "/") + part;
        part.clear();
    }
    return windowsNames ? UpperCaseName(landing) : landing;
}

// The names the launcher would refuse: each by the entry name rule, then a file named twice and
// a file whose name is also a directory of another's.
void CheckEntryNames(Inspection* o) {
    // kLineLimit holds only in the items layout, where names are lines of the manifest text. A
    // name with any fault is left out of the checks for doubles. Each landing goes into files.
    // Every prefix that ends before a '/' goes into directories with the first entry that made it,
    // so "a/b/c" adds "a" and "a/b".
    const bool windowsNames = FlavourOf(o->package.target).windowsNames;
    std::map<std::string, size_t> files;
    std::map<std::string, size_t> directories; // each with an entry below it
    for (size_t k = 0; k < o->entries.size(); ++k) {
        const std::string& name = o->entries[k];
        const EntryNameFault fault = CheckEntryName(name.c_str(), windowsNames);
        if (!o->blocks && name.size() > kLineLimit)
            o->problems.push_back(EntryLabel(*o, k) + ": the launcher cannot take this name");
        else if (fault != kEntryNameSound)
            o->problems.push_back(EntryLabel(*o, k) + ": " + EntryNameFaultReason(fault) +
                                  ", which the launcher refuses");
        if (fault != kEntryNameSound)
            continue;
        const std::string landing = Landing(name, windowsNames);
        // emplace keeps the first entry for a landing, so the message names the earlier entry.
        auto [file, added] = files.emplace(landing, k);
        if (!added)
            o->problems.push_back(EntryLabel(*o, k) + ": names the file of " +
                                  EntryLabel(*o, file->second) + " again");
        for (size_t at = landing.find('/'); at != std::string::npos; at = landing.find('/', at + 1))
            directories.emplace(landing.substr(0, at), k);
    }
    // Runs after every name is collected, so entries "a" and "a/b" clash whichever comes first in
    // the manifest.
    for (const auto& [landing, k] : files) {
        auto below = directories.find(landing);
        if (below != directories.end())
            o->problems.push_back(EntryLabel(*o, k) + ": also the directory of " +
                                  EntryLabel(*o, below->second));
    }
}

} // namespace

std::string ItemName(uint32_t id) {
    return "item " + std::to_string(id);
}
// Entry k is stored as item kFirstEntryItem + k.
uint32_t EntryItem(size_t k) {
    return kFirstEntryItem + (uint32_t)k;
}
std::string EntryName(size_t k, const std::string& name) {
    return ItemName(EntryItem(k)) + " (" + name + ")";
}
// In the block layout entries are not items, so they are labelled by name alone.
std::string EntryLabel(const Inspection& o, size_t k) {
    return o.blocks ? o.entries[k] : EntryName(k, o.entries[k]);
}
std::string CodecName(const Inspection& o) {
    if (o.blocks)
        return o.blocks->codec->name;
    return o.codec == Codec::Inflate ? "inflate" : "lz";
}

namespace {

// The plug-in, SZDD data: its stored CRC-32, and whether it expands.
void CheckPlugin(Inspection* o) {
    // A plug-in larger than kSmallItemLimit is reported and not expanded. Otherwise it is expanded
    // with no sink, only to note its stored CRC for CompareChecks and to report a failure.
    ItemPlace place = o->package.items.at(kPluginItem);
    if (place.size > kSmallItemLimit) {
        o->problems.push_back(ItemName(kPluginItem) + " (the plug-in): too large for a plug-in");
        return;
    }
    Expansion plugin = ExpandItem(*o->file, place, Codec::Lz, nullptr, nullptr);
    o->storedCrc[kPluginItem] = plugin.storedCrc;
    if (!plugin.ok)
        o->problems.push_back(ItemName(kPluginItem) + " (the plug-in): " + plugin.error);
}

// The items layout: the manifest, and the entries it names.
void OpenItems(Inspection& o) {
    // A missing or unexpandable manifest throws, since no entries could be named. Problems found
    // after that are recorded, not thrown.
    const auto& items = o.package.items;
    const std::string& path = o.path;
    if (!items.count(kManifestItem))
        throw PackError(path + ": no manifest (" + ItemName(kManifestItem) + ")");
    std::string text;
    Expansion manifest = ExpandItem(
        *o.file, items.at(kManifestItem), o.codec,
        [&text](const uint8_t* bytes, size_t n) {
            // what lies beyond this is counted, not kept
            size_t keep = std::min(n, (size_t)kSmallItemLimit - text.size());
            text.append(reinterpret_cast<const char*>(bytes), keep);
            return true;
        },
        nullptr);
    o.storedCrc[kManifestItem] = manifest.storedCrc;
    if (!manifest.ok)
        throw PackError(path + ": " + ItemName(kManifestItem) +
                        " (the manifest): " + manifest.error);
    // manifest.size counts all the bytes, so the message gives the true size even when text was
    // cut short.
    if (manifest.size > kManifestLimit)
        o.problems.push_back("the manifest holds " + std::to_string(manifest.size) +
                             " bytes; the launcher holds " + Thousands(kManifestLimit));
    if (text.find('\0') != std::string::npos)
        o.problems.push_back("the manifest holds a NUL byte; the launcher reads a name only up "
                             "to it");
    if (!SplitManifest(text, &o.entries))
        o.problems.push_back("the manifest has no end marker");
    // An entry with no recorded mode gets 0, which Commit takes as the system's default.
    o.modes.assign(o.entries.size(), 0);
    for (size_t k = 0; k < o.entries.size(); ++k) {
        auto recorded = o.package.modes.find(EntryItem(k));
        if (recorded != o.package.modes.end())
            o.modes[k] = recorded->second;
    }
}

// The block layout: the catalog, which names the entries.
void OpenBlocks(Inspection& o, uint32_t codecId) {
    // An unknown codec, or check values that are not sound, throw, because the catalog cannot be
    // read without them. Catalog errors are thrown again with the path in front.
    const BlockCodec* codec = FindBlockCodec(codecId);
    if (codec == nullptr)
        throw PackError(o.path + ": its codec (" + std::to_string(codecId) +
                        ") is not one that this sxe-pack has");
    if (o.package.checks != Package::Checks::Sound)
        throw PackError(o.path + ": no sound check values, which give its blocks' sizes");
    uint32_t crc = 0;
    try {
        o.blocks =
            std::make_unique<BlockCatalog>(ReadBlockCatalog(*o.file, o.package, *codec, &crc));
    } catch (const PackError& e) {
        throw PackError(o.path + ": " + e.what());
    }
    o.storedCrc[kCatalogItem] = crc;
    // Each name is built from its pointer and length, so it keeps every byte, NUL included.
    for (const CatalogEntry& entry : o.blocks->entries) {
        o.entries.emplace_back(entry.name, entry.nameLength);
        o.modes.push_back(entry.mode);
    }
    o.program = o.blocks->catalog.program;
}

} // namespace

// Errors from ReadPackage are thrown again with the path in front. A recorded block layout goes to
// OpenBlocks. A recorded items layout must name lz or inflate. Where nothing is recorded (codec
// and layout both 0), the plug-in's presence decides the codec. The entry-name checks run after
// either layout.
Inspection OpenPackage(const std::string& path) {
    Inspection o;
    o.path = path;
    o.file = std::make_unique<InputFile>(path);
    try {
        o.package = ReadPackage(*o.file);
    } catch (const PackError& e) {
        throw PackError(path + ": " + e.what());
    }
    // the codec and layout that the package records, or where it records none, that the
    // plug-in's presence tells
    const PackageKind& kind = o.package.kind;
    const bool recorded = kind.codec != 0 || kind.layout != 0;
    const bool carriesPlugin = o.package.items.count(kPluginItem) != 0;
    if (recorded && kind.layout == kLayoutBlocks) {
        if (!carriesPlugin)
            o.problems.push_back("no plug-in (" + ItemName(kPluginItem) +
                                 "), which its codec needs");
        else
            CheckPlugin(&o);
        OpenBlocks(o, kind.codec);
    } else {
        if (recorded && (kind.layout != kLayoutItems ||
                         (kind.codec != kCodecIdLz && kind.codec != kCodecIdInflate)))
            throw PackError(path + ": stores its files in a way that this sxe-pack does not " +
                            "read (codec " + std::to_string(kind.codec) + ", layout " +
                            std::to_string(kind.layout) + ")");
        // A recorded inflate codec gives Inflate, and any other recorded codec gives Lz. With
        // nothing recorded, a present plug-in gives Inflate and a missing one gives Lz.
        o.codec =
            (recorded ? kind.codec == kCodecIdInflate : carriesPlugin) ? Codec::Inflate : Codec::Lz;
        if (o.codec == Codec::Inflate && !carriesPlugin)
            o.problems.push_back("no plug-in (" + ItemName(kPluginItem) +
                                 "), which its codec, inflate, needs");
        if (o.codec == Codec::Lz && carriesPlugin)
            o.problems.push_back(ItemName(kPluginItem) +
                                 ": a plug-in, in a package whose codec, lz, has none");
        if (o.codec == Codec::Inflate && carriesPlugin)
            CheckPlugin(&o);
        OpenItems(o);
    }
    CheckEntryNames(&o);
    if (o.entries.empty())
        o.problems.push_back("the manifest lists no program");
    return o;
}

namespace {

// A missing item gets a failed Expansion, so expanded stays indexed by entry. sinkFor is asked
// only for items that exist, in entry order, and only when it is set.
void ExpandItems(Inspection* o, Progress* progress,
                 const std::function<ByteSink(size_t)>& sinkFor) {
    for (size_t k = 0; k < o->entries.size(); ++k) {
        uint32_t id = EntryItem(k);
        auto item = o->package.items.find(id);
        if (item == o->package.items.end()) {
            o->problems.push_back(EntryName(k, o->entries[k]) + ": missing");
            o->expanded.push_back({false, 0, 0, 0, "missing"});
            continue;
        }
        ByteSink sink = sinkFor ? sinkFor(k) : nullptr;
        o->expanded.push_back(ExpandItem(*o->file, item->second, o->codec, sink, progress));
        o->storedCrc[id] = o->expanded.back().storedCrc;
        if (!o->expanded.back().ok)
            o->problems.push_back(EntryName(k, o->entries[k]) + ": " + o->expanded.back().error);
    }
}

// The blocks in order: each entry's bytes, from its pieces, go to its sink, which is asked for
// in stream order (an entry of no bytes too), and are checked against the catalog.
void ExpandBlocks(Inspection* o, Progress* progress,
                  const std::function<ByteSink(size_t)>& sinkFor) {
    // Every entry starts as ok with size 0 and CRC 0, so an entry of no bytes still matches a
    // catalog row of size 0. openUpTo asks for the sink of each entry not yet opened, up to k. An
    // entry with no bytes, which ReadBlocks never names, therefore still gets its sink in order,
    // and only the latest sink is kept.
    const BlockCatalog& blocks = *o->blocks;
    o->expanded.assign(o->entries.size(), Expansion{true, 0, 0, 0, ""});
    size_t opened = 0;
    ByteSink sink;
    auto openUpTo = [&](size_t k) {
        for (; opened <= k && opened < o->entries.size(); ++opened)
            sink = sinkFor ? sinkFor(opened) : nullptr;
    };
    ReadBlocks(
        *o->file, o->package, blocks,
        [&](uint32_t k, const uint8_t* bytes, size_t n) {
            openUpTo(k);
            Expansion& e = o->expanded[k];
            // Once an entry is marked failed, its bytes from later blocks are dropped.
            if (!e.ok)
                return;
            e.crc = Crc32(e.crc, bytes, n);
            e.size += n;
            if (sink)
                sink(bytes, n);
        },
        [&](uint32_t block, const std::string& reason) {
            // Every entry with a piece in the damaged block is marked failed. Its bytes are then
            // ignored, and it is not reported again as a mismatch.
            o->problems.push_back(ItemName(kFirstBlockItem + block) + " (block " +
                                  std::to_string(block) + "): " + reason);
            uint32_t cursor = FirstEntryOfBlock(&blocks.catalog, blocks.entries.data(), block);
            BlockPiece piece;
            while (NextBlockPiece(&blocks.catalog, blocks.entries.data(), block, &cursor, &piece))
                o->expanded[piece.entry] = Expansion{false, 0, 0, 0, "in a damaged block"};
        },
        [&](uint32_t block, uint32_t size, uint32_t crc) {
            o->storedCrc[kFirstBlockItem + block] = crc;
            progress->Advance(size);
        });
    // Opens the sinks of any entries of no bytes after the last one that had bytes.
    openUpTo(o->entries.size());
    for (size_t k = 0; k < o->entries.size(); ++k) {
        const Expansion& e = o->expanded[k];
        const CatalogEntry& entry = blocks.entries[k];
        if (e.ok && (e.size != entry.size || e.crc != entry.crc))
            o->problems.push_back(EntryLabel(*o, k) + ": expands to other bytes than were packed");
    }
}

} // namespace

// The progress total counts the stored sizes of the blocks or entry items that exist; missing ones
// count 0. CompareChecks runs after the expansion so it can reuse the stored CRCs noted during it
// instead of reading the items again.
void ExpandEntries(Inspection* o, const char* verb, bool showProgress,
                   const std::function<ByteSink(size_t)>& sinkFor) {
    // what progress counts: the stored bytes of the entries, or of the blocks
    uint64_t total = 0;
    const size_t count = o->blocks ? o->blocks->catalog.blockCount : o->entries.size();
    const uint32_t first = o->blocks ? (uint32_t)kFirstBlockItem : (uint32_t)kFirstEntryItem;
    for (size_t k = 0; k < count; ++k) {
        auto item = o->package.items.find(first + (uint32_t)k);
        total += item == o->package.items.end() ? 0 : item->second.size;
    }
    Progress progress(verb, total, showProgress);
    if (o->blocks)
        ExpandBlocks(o, &progress, sinkFor);
    else
        ExpandItems(o, &progress, sinkFor);
    progress.Finish();
    CompareChecks(o);
}

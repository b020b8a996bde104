// The package format, whole: what a package is to everything that reads or writes one (the
// launcher, sxe-pack, the benchmark and the tests, which read the numbers and texts below from
// this file). The routines that read and write each part are named with it.
#pragma once

#include <stdint.h>

// --- Items ------------------------------------------------------------------------------------
// A package is a set of items, each a run of stored bytes with a 16-bit id. The plug-in is
// present exactly when the entries are zlib streams (else they are SZDD data); entry k of the
// manifest (from 0) is item kFirstEntryItem + k.
enum {
    kPluginItem = 1,
    kManifestItem = 2,
    kFirstEntryItem = 3,
    kLastItem = 0xFFFF,
};

// --- Codecs and layouts ----------------------------------------------------------------------
// What a package records of how its entries are stored: the codec that expands them, and their
// layout. kLayoutItems: the manifest is item kManifestItem and each entry an item of its own
// (lz: SZDD data; inflate: zlib streams); kLayoutBlocks: the block layout (below). The tables
// before these fields (posix versions 1 and 2, the Windows check table's version 1, and packages
// with no check values) record neither: their packages are of the items layout, inflate where
// they carry the plug-in item, lz where not.
enum CodecId {
    kCodecIdLz = 1,
    kCodecIdInflate = 2,
    kCodecIdLzma = 3,
    kCodecIdZstd = 4,
};
enum LayoutId {
    kLayoutItems = 1,
    kLayoutBlocks = 2,
};
struct PackageKind {
    uint32_t codec;  // a CodecId, or 0 where the package does not record it
    uint32_t layout; // a LayoutId, or 0 likewise
};

// Whether kind is one that packages are made of: recorded by neither field (an older table: the
// items layout), the items layout with lz or inflate, or the block layout with a codec that
// expands blocks (inflate, lzma, zstd).
bool IsKnownKind(const PackageKind* kind);

// --- The manifest (read by manifest.h, written by sxe-pack's plan) -----------------------------
// 8-bit text of at most kManifestSize bytes. A line runs up to the first CR or LF or the end of
// the text; after it at most one CR and then at most one LF are skipped, so CR LF, LF and CR
// each end one line. Every line before the end marker (exactly its three bytes, alone on their
// line) names one packaged file relative to the package's folder, with '\' or '/' between
// directories; nothing after the end marker is read. sxe-pack writes CR LF line ends.
enum {
    kManifestSize = 1024, // the launcher's manifest store
    kLineSize = 256       // its line store, terminator included
};
inline constexpr char kManifestEndMarker[] = "end";

// --- The launchers' path stores, terminator included -------------------------------------------
// The Windows launchers hold a full path of MAX_PATH - 1 characters and a launch target of 255;
// the posix one whatever path the system takes (PATH_MAX). sxe-pack plans packages to fit them.
enum {
    kWindowsPathStore = 260,
    kWindowsTargetStore = 256,
    kPosixPathStore = 4096,
};

// --- Windows: items as resources (read by package_item_resources.cpp) -------------------------
// Item id is the resource (kPackageResourceType, id), any language. The check values are one
// resource of their own outside the items' type, so that the items keep their layout and other
// readers see nothing new: (kCheckResourceType, kCheckResourceId), language neutral:
//   offset 0   8 bytes "SXECHK02" (version 2) or "SXECHK01" (version 1)
//   offset 8   u32 number of records
//   offset 12  u32 CRC-32 of the table's bytes from offset 16 to its end
//   offset 16  version 2: u32 the codec (CodecId), u32 the layout (LayoutId)
//   then       the records (from offset 24; version 1: 16), kCheckRecordSize bytes each, in
//              ascending id order: u32 id, u32 stored size, u32 stored CRC-32, u32 expanded size,
//              u32 expanded CRC-32
// The expanded values are those of entries (blocks, in the block layout); other items give 0.
// All numbers little-endian. Version 1 is read, no longer written.
enum {
    kPackageResourceType = 99,
    kCheckResourceType = 100,
    kCheckResourceId = 1,
};
enum {
    kCheckMagicOffset = 0,
    kCheckMagicSize = 8,
    kCheckCountOffset = 8,
    kCheckCrcOffset = 12,
    kCheckCrcFrom = 16,
    kCheckCodecOffset = 16,
    kCheckLayoutOffset = 20,
    kCheckHeaderSize = 24,
    kCheckHeaderSizeV1 = 16,
};
enum {
    kCheckRecordId = 0,
    kCheckRecordStoredSize = 4,
    kCheckRecordStoredCrc = 8,
    kCheckRecordExpandedSize = 12,
    kCheckRecordExpandedCrc = 16,
    kCheckRecordSize = 20,
};
inline constexpr char kCheckMagic[] = "SXECHK02";
inline constexpr char kCheckMagicV1[] = "SXECHK01";

// --- posix: items appended to the launcher (read and written by appended_format.h) ------------
//   [launcher executable][item bytes ...][item table][trailer]
// The trailer is the last kAppendedTrailerSize bytes of the file:
//   offset 0  u64 file offset of the item table
//   offset 8  u32 number of table entries
//   offset 12 u32 versions 2 and 3: CRC-32 of the item table; version 1: 0
//   offset 16 8 bytes "SXEPACK3" (version 3), "SXEPACK2" (version 2) or "SXEPACK1" (version 1)
// The item table: version 3 starts with kAppendedTableHeaderSize bytes, u32 the codec (CodecId)
// and u32 the layout (LayoutId); then its entries, in ascending id order, versions 2 and 3
// kAppendedEntrySize bytes an entry:
//   offset 0  u32 item id
//   offset 4  u32 item size in bytes (stored)
//   offset 8  u64 file offset of the item's first byte
//   offset 16 u32 CRC-32 of the stored bytes
//   offset 20 u32 expanded size (entries; 0 for other items)
//   offset 24 u32 CRC-32 of the expanded bytes (entries; 0 for other items)
//   offset 28 u32 permission bits of the entry's file (0777 at most; 0: the launcher's default)
// Version 1 (read, no longer written, as version 2 is not): kAppendedEntrySizeV1 bytes an entry,
// the first three fields alone. All numbers little-endian. The table must end exactly where the
// trailer begins, and every item must lie before the table; a table of version 2 or 3 must match
// its CRC-32. The entries' fields are those of the check values (item_check.h). Nothing in
// the format depends on time or place, so the same items give the same bytes.
enum {
    kTrailerTableOffset = 0,
    kTrailerCount = 8,
    kTrailerTableCrc = 12,
    kTrailerMagic = 16,
    kAppendedMagicSize = 8,
    kAppendedTrailerSize = 24,
};
enum {
    kEntryId = 0,
    kEntryStoredSize = 4,
    kEntryOffset = 8,
    kAppendedEntrySizeV1 = 16,
    kEntryStoredCrc = 16,
    kEntryExpandedSize = 20,
    kEntryExpandedCrc = 24,
    kEntryMode = 28,
    kAppendedEntrySize = 32,
};
enum {
    kTableCodec = 0,
    kTableLayout = 4,
    kAppendedTableHeaderSize = 8,
};
inline constexpr char kAppendedMagic[] = "SXEPACK3";
inline constexpr char kAppendedMagicV2[] = "SXEPACK2";
inline constexpr char kAppendedMagicV1[] = "SXEPACK1";
const uint32_t kModeBits = 0777;

// --- The block layout (read by catalog.h; written by sxe-pack) ------------------------------
// For the block codecs the entries' bytes, in the catalog's order, form one stream, cut into
// blocks that each expand on their own. Item kPluginItem is the codec's plug-in, kCatalogItem
// the catalog (one block of the codec), and kFirstBlockItem + k block k, which holds the
// stream's bytes from k * block size up to the next block's or the stream's end. The catalog,
// expanded, all numbers little-endian:
//   offset 0   8 bytes "SXECAT01"
//   offset 8   u32 block size, kMinBlockSize to kMaxBlockSize
//   offset 12  u32 number of entries, 1 to kMaxCatalogEntries
//   offset 16  u32 the program: the index of the entry that the launcher starts
//   offset 20  the entries, in stream order, nothing after the last, each:
//                u64 expanded size, u32 CRC-32 of the expanded bytes, u32 permission bits
//                (kModeBits at most; 0: the launcher's default), u16 name length (1 to
//                kMaxCatalogName), the name's bytes (as a manifest line names a file)
enum {
    kCatalogItem = 2,
    kFirstBlockItem = 3,
};
enum {
    kCatalogMagicOffset = 0,
    kCatalogMagicSize = 8,
    kCatalogBlockSize = 8,
    kCatalogEntryCount = 12,
    kCatalogProgram = 16,
    kCatalogHeaderSize = 20,
};
enum {
    kCatalogEntrySize = 0,
    kCatalogEntryCrc = 8,
    kCatalogEntryMode = 12,
    kCatalogEntryNameLength = 16,
    kCatalogEntryName = 18,
};
inline constexpr char kCatalogMagic[] = "SXECAT01";
const uint32_t kMinBlockSize = 1u << 16;
const uint32_t kMaxBlockSize = 32u << 20;
const uint32_t kMaxCatalogEntries = 1u << 20;
const uint32_t kMaxCatalogName = 4095;
// The catalog is one block of the codec: its expanded bytes are at most a block's.
const uint32_t kMaxCatalogSize = kMaxBlockSize;
// The most blocks a package holds: item ids above kFirstBlockItem.
const uint32_t kMaxBlocks = kLastItem - kFirstBlockItem + 1;

// --- Temporary names ---------------------------------------------------------------------------
// The launcher's temporary files, in the folder it works in, are named kTemporaryPrefix,
// kTemporaryDigits upper-case hexadecimal digits of a number drawn for the name
// (DrawNameNumber) and kTemporaryExtension: a name that nothing else has, so that a run's
// journal can list it before the file is made, and a run killed at any moment leaves no
// temporary that its journal does not list. A codec that needs a scratch file beside its output
// names it the output followed by kScratchSuffix, so that whatever lists the output covers it.
// A run in the package's folder lists what it makes in its journal, named for the package: its
// file name followed by kJournalSuffix.
inline constexpr char kTemporaryPrefix[] = "sxe";
const int kTemporaryDigits = 16;
inline constexpr char kTemporaryExtension[] = ".tmp";
inline constexpr char kScratchSuffix[] = "~";
inline constexpr char kJournalSuffix[] = ".sxe-journal";

// True when name (a file name without a folder) has that shape, or is such a name's scratch
// file, spelt as the launcher spells it.
bool IsTemporaryName(const char* name);

// --- The launcher's mark ---------------------------------------------------------------------
// Bytes that every launcher image carries, by which sxe-pack knows a stub as one of ours.
inline constexpr char kLauncherMark[] = "sxe launcher stub: items follow";

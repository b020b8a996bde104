// The block layout's run. The catalog, expanded into memory, names every entry and where its
// bytes lie in the stream; the stream is cut into blocks that expand on their own. The main thread
// plans (names checked, directories made, the temporary files of entries that span blocks
// reserved); the workers then take the blocks in turn, expand each into their own store and write
// its pieces into the entries' files at their offsets. The worker that writes an entry's last
// piece checks the entry's CRC-32, put together from its pieces' in whatever order they came, and
// gives the entry its name. Every store is sized from the catalog, so a package holds as many
// entries as the format allows and not as many as a fixed store would.
#include "run_blocks.h"

#include "expand_entries.h"
#include "journal.h"
#include "package/catalog.h"
#include "package/crc32.h"
#include "package/package_format.h"
#include "package/package_item.h"
#include "text.h"

enum : uint32_t { kNoStaging = 0xFFFFFFFFu };
// A temporary file's name without its folder (package_format.h), terminator included: the run
// keeps that much of each, not a path store, as a package may have as many spanning entries as
// blocks.
enum { kStagingName = sizeof kTemporaryPrefix - 1 + kTemporaryDigits + sizeof kTemporaryExtension };

// What the run keeps of an entry while the workers write it.
struct BlockEntryState {
    uint64_t left;    // shared: its bytes not yet written, atomically
    uint32_t shares;  // shared: its pieces' CRC-32 shares (crc32.h) XORed together, atomically
    uint32_t staging; // its temporary file among the run's stagings where it spans blocks
    bool placed;
    SysFileId file; // the placed file's identity
};

// A directory the run made: a level of entry's name, length bytes long.
struct MadeDirectory {
    uint32_t entry;
    uint32_t length;
    SysFileId id; // all zero where it could not be read
};

struct BlockRun {
    unsigned char* catalogBytes; // the expanded catalog; each name ends in a NUL written in place
    Catalog catalog;
    CatalogEntry* entries;
    BlockEntryState* states;
    uint32_t nextBlock; // shared: the next block to take, atomically
    // temporary files: the first for the entries of no bytes, one at a time; then one for each
    // entry that spans blocks
    char (*stagings)[kStagingName];
    uint32_t stagingCount;
    MadeDirectory* made; // in the order made, parents before children
    uint32_t madeCount;
};

static const char kCatalogWhat[] = "the package's catalog";
static const char kDamaged[] = "the package's data for it is damaged";
static const char kNoMemory[] = "not enough memory";

static void* Allocate(Run* run, uint64_t bytes, const char* step) {
    void* block = bytes <= (size_t)-1 ? SysAllocZeroed((size_t)bytes) : NULL;
    if (block == NULL)
        NoteFailureWhy(run, step, NULL, kNoMemory);
    return block;
}

static bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// "block N", N from 1 as a user counts them, for diagnoses.
static void BlockName(uint32_t block, char* store, size_t size) {
    char digits[12];
    uint32_t n = block + 1;
    int count = 0;
    do
        digits[count++] = (char)('0' + n % 10);
    while ((n /= 10) != 0);
    size_t length = 0;
    AppendText(store, size, &length, "the package's block ");
    char number[12];
    for (int i = 0; i < count; ++i)
        number[i] = digits[count - 1 - i];
    number[count] = '\0';
    AppendText(store, size, &length, number);
}

// Notes why the block codec failed on what.
static bool CodecFailed(Run* run, const CodecResult* result, const char* what) {
    NoteFailureWhy(run, "expanding", what, result->status == kCodecNoMemory ? kNoMemory : kDamaged);
    return false;
}

// The stored bytes of item id, what the run wants it for, once its check values vouch for them.
static bool SoundStoredItem(Run* run, uint32_t id, const char* what, const unsigned char** item,
                            uint32_t* size) {
    ItemLookup lookup = FindPackageItem(id, item, size);
    if (lookup != kItemFound)
        return LookUpFailed(run, lookup, what);
    return ItemIsSound(run, id, *item, *size, what);
}

// Notes why a write of count bytes to the entry at path did not go whole (written and done as
// the write gave them, error the system's reason); false. True when it did.
static bool WroteWhole(Run* run, bool written, uint32_t done, uint32_t count, uint32_t error,
                       const char* path) {
    if (written && done == count)
        return true;
    if (written || done != 0)
        NoteFailureWhy(run, "expanding", path,
                       "the disk is full or the file-size limit is reached");
    else
        NoteFailure(run, "expanding", path, error);
    return false;
}

// --- Planning -----------------------------------------------------------------------------------

// Expands the catalog item into memory and reads it; each name is then terminated in place.
static bool ReadTheCatalog(Run* run, BlockRun* blocks) {
    const unsigned char* item;
    uint32_t size = 0;
    if (!SoundStoredItem(run, kCatalogItem, kCatalogWhat, &item, &size))
        return false;
    uint32_t expanded = 0;
    uint32_t crc = 0;
    if (!GetPackageItemExpanded(kCatalogItem, &expanded, &crc) || expanded > kMaxCatalogSize) {
        NoteFailureWhy(run, "reading", kCatalogWhat,
                       "the package's check values give it no size, or one out of range");
        return false;
    }
    // one byte more, for the last name's terminator
    blocks->catalogBytes =
        (unsigned char*)Allocate(run, (uint64_t)expanded + 1, "expanding the package's catalog");
    if (blocks->catalogBytes == NULL)
        return false;
    CodecResult result;
    if (run->blockCodec(item, size, blocks->catalogBytes, expanded, &result) != 1 ||
        result.status != kCodecOk)
        return CodecFailed(run, &result, kCatalogWhat);
    if (Crc32(0, blocks->catalogBytes, expanded) != crc) {
        NoteFailureWhy(run, "expanding", kCatalogWhat, kDamaged);
        return false;
    }
    Catalog* catalog = &blocks->catalog;
    uint32_t status = ReadCatalogHeader(blocks->catalogBytes, expanded, catalog);
    if (status == kCatalogSound) {
        blocks->entries = (CatalogEntry*)Allocate(
            run, (uint64_t)catalog->entryCount * sizeof(CatalogEntry), "reading the catalog");
        blocks->states = (BlockEntryState*)Allocate(
            run, (uint64_t)catalog->entryCount * sizeof(BlockEntryState), "reading the catalog");
        if (blocks->entries == NULL || blocks->states == NULL)
            return false;
        status = ReadCatalogEntries(blocks->catalogBytes, expanded, catalog, blocks->entries);
    }
    if (status != kCatalogSound) {
        NoteFailureWhy(run, "reading", kCatalogWhat, CatalogStatusText(status));
        return false;
    }
    // the record that follows a name has been read: its first byte may take the terminator
    for (uint32_t k = 0; k < catalog->entryCount; ++k) {
        CatalogEntry* entry = &blocks->entries[k];
        blocks->catalogBytes[(const unsigned char*)entry->name - blocks->catalogBytes +
                             entry->nameLength] = '\0';
        blocks->states[k].staging = kNoStaging;
    }
    return true;
}

// Checks every name before anything of an entry is made, and moves the run to its private folder
// where the package's folder cannot host every entry.
static bool CheckNames(Run* run, const BlockRun* blocks) {
    bool hosted = true;
    bool elsewhere = run->privateFolder[0] != '\0';
    for (uint32_t k = 0; k < blocks->catalog.entryCount; ++k) {
        const char* name = blocks->entries[k].name;
        // the name's levels are taken apart in path stores: a name that no path holds goes first
        if (blocks->entries[k].nameLength >= kMaxPath) {
            NoteFailure(run, "an entry name too long for the folder:", name, 0);
            return false;
        }
        const char* refusal = EntryNameRefusal(name);
        if (refusal != NULL) {
            NoteFailure(run, refusal, name, 0);
            return false;
        }
        if (!elsewhere && hosted)
            hosted = FolderHostsEntry(run, name);
    }
    return hosted || GoPrivate(run, kNamesTaken);
}

static int CompareBytes(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return (int)(unsigned char)*a - (int)(unsigned char)*b;
}

// Sorts order (count entry indices) by name, in place: a heap sort, in O(n log n) whatever the
// names, and without a store of its own.
static void SortByName(uint32_t* order, uint32_t count, const CatalogEntry* entries) {
    auto less = [&](uint32_t a, uint32_t b) {
        return CompareBytes(entries[order[a]].name, entries[order[b]].name) < 0;
    };
    auto sift = [&](uint32_t root, uint32_t end) {
        for (;;) {
            uint32_t child = 2 * root + 1;
            if (child >= end)
                return;
            if (child + 1 < end && less(child, child + 1))
                ++child;
            if (!less(root, child))
                return;
            uint32_t t = order[root];
            order[root] = order[child];
            order[child] = t;
            root = child;
        }
    };
    for (uint32_t start = count / 2; start-- > 0;)
        sift(start, count);
    for (uint32_t end = count; end-- > 1;) {
        uint32_t t = order[0];
        order[0] = order[end];
        order[end] = t;
        sift(0, end);
    }
}

// Makes every missing directory level of every entry, noting each one made. The entries are
// taken in name order, so that an entry finds the levels that it shares with the one before it
// made or checked already, and each directory costs one call, not one for each entry in it.
static bool MakeDirectories(Run* run, BlockRun* blocks) {
    const uint32_t count = blocks->catalog.entryCount;
    const CatalogEntry* entries = blocks->entries;
    uint64_t levels = 0;
    for (uint32_t k = 0; k < count; ++k)
        for (uint32_t i = 0; i < entries[k].nameLength; ++i)
            levels += IsSeparator(entries[k].name[i]) ? 1 : 0;
    if (levels == 0)
        return true;
    blocks->made =
        (MadeDirectory*)Allocate(run, levels * sizeof(MadeDirectory), "making the directories");
    uint32_t* order =
        (uint32_t*)Allocate(run, (uint64_t)count * sizeof(uint32_t), "making the directories");
    bool made = blocks->made != NULL && order != NULL;
    if (made) {
        for (uint32_t k = 0; k < count; ++k)
            order[k] = k;
        SortByName(order, count, entries);
    }
    char level[kMaxPath];
    char path[kMaxPath];
    const char* previous = "";
    for (uint32_t n = 0; made && n < count; ++n) {
        const char* name = entries[order[n]].name;
        uint32_t common = 0;
        while (name[common] != '\0' && name[common] == previous[common])
            ++common;
        for (uint32_t i = 0; made && name[i] != '\0'; ++i) {
            // a level that the entry before had, whole, is there already
            if (!IsSeparator(name[i]) || (i <= common && IsSeparator(previous[i])))
                continue;
            CopyText(level, sizeof level, name);
            level[i] = '\0';
            if (!EntryPath(run, level, path)) {
                NoteFailure(run, "a directory name too long for the folder:", level, 0);
                made = false;
            } else if (SysCreateDirectory(path, run->directoryLength)) {
                MadeDirectory* d = &blocks->made[blocks->madeCount++];
                d->entry = order[n];
                d->length = i;
                made = RecordMade(run, 'D', path, &d->id);
            } else if (SysLookAtName(path, run->directoryLength) != kNameDirectory) {
                made = FailedBelow(run, "creating directory", path);
            }
        }
        previous = name;
    }
    SysFree(order);
    return made;
}

// Reserves a temporary file (ReserveTemporary) and keeps its name as staging index.
static bool ReserveStaging(Run* run, BlockRun* blocks, uint32_t index) {
    char path[kMaxPath];
    if (!ReserveTemporary(run, path))
        return false;
    // the run's folder and then the drawn name, which always fits
    CopyText(blocks->stagings[index], kStagingName, path + run->directoryLength);
    return true;
}

// The path of the temporary file kept as staging index, into path (kMaxPath bytes); false, noted,
// when it does not fit (it did when it was reserved).
static bool StagingPath(Run* run, const BlockRun* blocks, uint32_t index, char* path) {
    if (JoinText(path, kMaxPath, run->directory, blocks->stagings[index]))
        return true;
    NoteFailureWhy(run, "reserving a temporary file in", run->directory,
                   "the folder's path is too long");
    return false;
}

// Checks that every entry's path fits, takes the program's, places the entries of no bytes and
// reserves a temporary file for each entry that spans blocks.
static bool PrepareEntries(Run* run, BlockRun* blocks, char* launchTarget, uint32_t targetSize) {
    const Catalog* catalog = &blocks->catalog;
    uint32_t spanning = 0;
    for (uint32_t k = 0; k < catalog->entryCount; ++k) {
        const CatalogEntry* entry = &blocks->entries[k];
        if (entry->size != 0 && entry->offset / catalog->blockSize !=
                                    (entry->offset + entry->size - 1) / catalog->blockSize)
            ++spanning;
    }
    blocks->stagings = (char(*)[kStagingName])Allocate(run, (uint64_t)(spanning + 1) * kStagingName,
                                                       "reserving temporary files");
    if (blocks->stagings == NULL)
        return false;
    blocks->stagingCount = spanning + 1;
    uint32_t next = 1;
    char path[kMaxPath];
    for (uint32_t k = 0; k < catalog->entryCount; ++k) {
        const CatalogEntry* entry = &blocks->entries[k];
        BlockEntryState* state = &blocks->states[k];
        state->left = entry->size;
        if (!EntryPath(run, entry->name, path)) {
            NoteFailure(run, "an entry name too long for the folder:", entry->name, 0);
            return false;
        }
        if (k == catalog->program && !CopyText(launchTarget, targetSize, path)) {
            NoteFailure(run, "a program path too long:", path, 0);
            return false;
        }
        if (entry->size == 0) {
            if (Crc32OfShares(0, 0) != entry->crc) {
                NoteFailureWhy(run, "expanding", path,
                               "its expanded bytes differ from what the package declares");
                return false;
            }
            char staging[kMaxPath];
            if (!ReserveStaging(run, blocks, 0) || !StagingPath(run, blocks, 0, staging) ||
                !PlaceStaged(run, staging, path, entry->mode, k == catalog->program, &state->file))
                return false;
            blocks->stagings[0][0] = '\0';
            state->placed = true;
        } else if (entry->offset / catalog->blockSize !=
                   (entry->offset + entry->size - 1) / catalog->blockSize) {
            state->staging = next++;
            if (!ReserveStaging(run, blocks, state->staging))
                return false;
        }
    }
    return true;
}

bool PlanBlocks(Run* run, char* launchTarget, uint32_t targetSize) {
    run->blocks = (BlockRun*)Allocate(run, sizeof(BlockRun), "reading the package's catalog");
    if (run->blocks == NULL)
        return false;
    CopyText(launchTarget, targetSize, "");
    return ReadTheCatalog(run, run->blocks) && CheckNames(run, run->blocks) &&
           MakeDirectories(run, run->blocks) &&
           PrepareEntries(run, run->blocks, launchTarget, targetSize);
}

// --- Expanding ------------------------------------------------------------------------------

// Writes the whole of an entry, which lies in one block, into the worker's temporary file and
// has it take the entry's name.
static bool WriteWholeEntry(RunWorker* worker, uint32_t k, const unsigned char* bytes, uint32_t crc,
                            const char* path) {
    Run* run = worker->run;
    BlockRun* blocks = run->blocks;
    const CatalogEntry* entry = &blocks->entries[k];
    if (crc != entry->crc) {
        NoteFailureWhy(run, "expanding", path,
                       "its expanded bytes differ from what the package declares");
        return false;
    }
    if (!ReserveTemporary(run, worker->staging))
        return false;
    // the temporary is new and empty: opened as it is, not truncated (on ext4 a file truncated
    // and then written is flushed to disk as it is closed, a wait for each entry)
    SysFile file = SysOpenForWriteAt(worker->staging);
    if (file == kNoFile)
        return FailedBelow(run, "expanding", path);
    uint32_t done = 0;
    bool written = SysWriteFileAt(file, bytes, (uint32_t)entry->size, 0, &done);
    uint32_t error = SysLastError();
    SysCloseFile(file);
    if (!WroteWhole(run, written, done, (uint32_t)entry->size, error, path))
        return false;
    BlockEntryState* state = &blocks->states[k];
    if (!PlaceStaged(run, worker->staging, path, entry->mode, k == blocks->catalog.program,
                     &state->file))
        return false;
    state->placed = true;
    return true;
}

// Writes a piece of an entry that spans blocks into its temporary file; the worker that writes
// its last piece checks it whole and has it take its name.
static bool WriteSpanningPiece(RunWorker* worker, const BlockPiece* piece,
                               const unsigned char* bytes, uint32_t crc, const char* path) {
    Run* run = worker->run;
    BlockRun* blocks = run->blocks;
    const CatalogEntry* entry = &blocks->entries[piece->entry];
    BlockEntryState* state = &blocks->states[piece->entry];
    char staging[kMaxPath];
    if (!StagingPath(run, blocks, state->staging, staging))
        return false;
    SysFile file = SysOpenForWriteAt(staging);
    if (file == kNoFile)
        return FailedBelow(run, "expanding", path);
    uint32_t done = 0;
    bool written = SysWriteFileAt(file, bytes, piece->length, piece->entryOffset, &done);
    uint32_t error = SysLastError();
    SysCloseFile(file);
    if (!WroteWhole(run, written, done, (uint32_t)piece->length, error, path))
        return false;
    uint32_t share =
        Crc32Share(crc, piece->length, entry->size - piece->entryOffset - piece->length);
    __atomic_fetch_xor(&state->shares, share, __ATOMIC_RELAXED);
    // the last piece's writer sees every share: each was XORed in before its writer's count
    if (__atomic_fetch_sub(&state->left, (uint64_t)piece->length, __ATOMIC_ACQ_REL) !=
        piece->length)
        return true;
    if (Crc32OfShares(__atomic_load_n(&state->shares, __ATOMIC_RELAXED), entry->size) !=
        entry->crc) {
        NoteFailureWhy(run, "expanding", path,
                       "its expanded bytes differ from what the package declares");
        return false;
    }
    if (!PlaceStaged(run, staging, path, entry->mode, piece->entry == blocks->catalog.program,
                     &state->file))
        return false;
    blocks->stagings[state->staging][0] = '\0';
    state->placed = true;
    return true;
}

// Expands block into the worker's store, checks it, and writes its pieces.
static bool ExpandBlock(RunWorker* worker, uint32_t block) {
    Run* run = worker->run;
    BlockRun* blocks = run->blocks;
    char what[64];
    BlockName(block, what, sizeof what);
    const uint32_t id = kFirstBlockItem + block;
    const unsigned char* item;
    uint32_t size = 0;
    if (!SoundStoredItem(run, id, what, &item, &size))
        return false;
    uint64_t start = 0;
    uint32_t length = 0;
    BlockSpan(&blocks->catalog, block, &start, &length);
    uint32_t declared = 0;
    uint32_t declaredCrc = 0;
    if (!GetPackageItemExpanded(id, &declared, &declaredCrc) || declared != length) {
        NoteFailureWhy(run, "expanding", what,
                       "its size differs from what the package's catalog declares");
        return false;
    }
    CodecResult result;
    if (run->blockCodec(item, size, worker->block, length, &result) != 1 ||
        result.status != kCodecOk)
        return CodecFailed(run, &result, what);
    // nothing of a damaged block is written
    if (Crc32(0, worker->block, length) != declaredCrc) {
        NoteFailureWhy(run, "expanding", what, kDamaged);
        return false;
    }
    char path[kMaxPath];
    uint32_t cursor = FirstEntryOfBlock(&blocks->catalog, blocks->entries, block);
    BlockPiece piece;
    while (NextBlockPiece(&blocks->catalog, blocks->entries, block, &cursor, &piece)) {
        if (RunFailed(run))
            return false;
        EntryPath(run, blocks->entries[piece.entry].name, path); // it fit when planned
        const unsigned char* bytes = worker->block + piece.blockOffset;
        uint32_t crc = Crc32(0, bytes, piece.length);
        bool written = blocks->states[piece.entry].staging == kNoStaging
                           ? WriteWholeEntry(worker, piece.entry, bytes, crc, path)
                           : WriteSpanningPiece(worker, &piece, bytes, crc, path);
        if (!written)
            return false;
    }
    return true;
}

// A worker's loop: the next block in order (every block but the last is a whole block's size,
// so this is the largest first), until none is left, a failure is noted or a stop is requested.
static void WorkOnBlocks(void* context) {
    RunWorker* worker = (RunWorker*)context;
    Run* run = worker->run;
    BlockRun* blocks = run->blocks;
    while (!RunFailed(run) && SysStopRequested() == 0) {
        uint32_t next = __atomic_fetch_add(&blocks->nextBlock, 1, __ATOMIC_RELAXED);
        if (next >= blocks->catalog.blockCount || !ExpandBlock(worker, next))
            return;
    }
}

void ExpandBlocks(Run* run) {
    BlockRun* blocks = run->blocks;
    uint32_t blockCount = blocks->catalog.blockCount;
    uint32_t wanted = kFaultPointsBuilt || blockCount <= 1 ? 1 : WorkersFor(blockCount);
    for (uint32_t w = 0; w < kMaxWorkers; ++w) {
        run->workers[w].run = run;
        run->workers[w].staging[0] = '\0';
        run->workers[w].block = NULL;
    }
    blocks->nextBlock = 0;
    run->workerCount = 1;
    if (blockCount == 0)
        return;
    // each worker's store is a block's size; where memory runs short, fewer workers
    for (uint32_t w = 0; w < wanted; ++w) {
        run->workers[w].block = (unsigned char*)SysAllocZeroed(blocks->catalog.blockSize);
        if (run->workers[w].block == NULL) {
            wanted = w;
            break;
        }
    }
    if (wanted == 0) {
        NoteFailureWhy(run, "expanding", "the package's blocks", kNoMemory);
        return;
    }
    RunWorkers(run, wanted, WorkOnBlocks);
    // the stores go before the program starts
    for (uint32_t w = 0; w < kMaxWorkers; ++w) {
        if (run->workers[w].block != NULL)
            SysFree(run->workers[w].block);
        run->workers[w].block = NULL;
    }
}

// --- The clean-up ---------------------------------------------------------------------------

void RemoveBlockEntries(Run* run) {
    BlockRun* blocks = run->blocks;
    if (blocks == NULL)
        return;
    char path[kMaxPath];
    for (uint32_t s = 0; s < blocks->stagingCount; ++s)
        if (blocks->stagings[s][0] != '\0' &&
            JoinText(path, sizeof path, run->directory, blocks->stagings[s]) && SysDeleteFile(path))
            blocks->stagings[s][0] = '\0';
    if (blocks->states != NULL)
        for (uint32_t k = 0; k < blocks->catalog.entryCount; ++k)
            if (blocks->states[k].placed && EntryPath(run, blocks->entries[k].name, path))
                SysRemoveIfSame(path, run->directoryLength, &blocks->states[k].file);
    // the directories, children before their parents; one that holds anything else stays
    char level[kMaxPath];
    for (uint32_t d = blocks->madeCount; d-- > 0;) {
        const MadeDirectory* made = &blocks->made[d];
        CopyText(level, sizeof level, blocks->entries[made->entry].name);
        level[made->length] = '\0';
        if (!EntryPath(run, level, path))
            continue;
        if (made->id.volume == 0 && made->id.index == 0)
            // made a moment before its identity could not be read
            SysRemoveDirectory(path, run->directoryLength);
        else
            SysRemoveIfSame(path, run->directoryLength, &made->id);
    }
    SysFree(blocks->made);
    SysFree(blocks->stagings);
    SysFree(blocks->states);
    SysFree(blocks->entries);
    SysFree(blocks->catalogBytes);
    SysFree(blocks);
    run->blocks = NULL;
}

// Packages on disk: a launcher stub with its items, for either target.
#include "package_file.h"

#include <algorithm>
#include <cstring>

#include "package/appended_format.h"
#include "package/byte_order.h"
#include "package/crc32.h"
#include "package/package_format.h"
#include "elf_format.h"
#include "pe_checksum.h"
#include "pe_format.h"
#include "pack_error.h"

namespace {

// The language key under which every item and check-table resource is written.
constexpr uint16_t kNeutralLanguage = 0;
// What is read of a package to find its headers; a PE image's headers lie well inside it.
constexpr size_t kHeadBytes = 1 << 20;
// Tables beyond these sizes are not ours: 65,535 items at most, each with a record.
constexpr uint64_t kMaxTableBytes = 64u << 20;
// Icons and version information copied from a program, at most.
constexpr uint64_t kMaxLookBytes = 64u << 20;

// Searches for text without its terminating NUL anywhere in bytes.
bool Contains(const std::vector<uint8_t>& bytes, const char* text) {
    size_t n = std::strlen(text);
    return std::search(bytes.begin(), bytes.end(), text, text + n) != bytes.end();
}

// Checks the magic bytes only; ElfTarget checks the class and machine.
bool IsElf(const std::vector<uint8_t>& f) {
    return f.size() > 4 && f[0] == 0x7F && f[1] == 'E' && f[2] == 'L' && f[3] == 'F';
}

// Checks the MZ mark only; PeImage::ParseHead checks the rest and throws.
bool IsPe(const std::vector<uint8_t>& f) {
    return f.size() > 2 && f[0] == 'M' && f[1] == 'Z';
}

// The posix flavour whose launcher an ELF image is, from its machine; false for another machine.
bool ElfTarget(const std::vector<uint8_t>& f, Target* target) {
    // The class and machine must lie inside f. The machine is read little-endian and matched
    // against the posix flavours, and the first match sets the target.
    if (f.size() < kElfMachine + 2 || f[kElfClass] != kElfClass64)
        return false;
    const uint16_t machine = ReadLe16(f.data() + kElfMachine);
    for (const Flavour& flavour : kFlavours)
        if (!flavour.windows && flavour.machine == machine) {
            *target = flavour.target;
            return true;
        }
    return false;
}

RangeReader ReaderOf(InputFile& file) {
    // The reader keeps a reference to file, so it must not outlive it; both callers keep it local.
    return [&file](uint64_t at, uint32_t size) { return file.ReadRange(at, size); };
}

void ReadPeItems(InputFile& file, const std::vector<uint8_t>& head, Package* package) {
    // Headers come from head, but fileSize is the whole file's, so section bounds are checked
    // against the real length. The resources are read through reader, so the file is never loaded
    // whole.
    PeImage image = PeImage::ParseHead(head, file.size());
    package->target = image.pe32Plus ? Target::Win64 : Target::Win32;
    RangeReader reader = ReaderOf(file);
    ResourceTable table = ReadResources(image, &reader);
    auto type = table.find(ResourceKey::Id(kPackageResourceType));
    if (type == table.end())
        throw PackError("no package items (no resources of type 99)");
    // Named entries are skipped, and of several languages only the first entry counts, so each
    // item id gets one place.
    for (const auto& [name, languages] : type->second) {
        if (name.named || languages.empty())
            continue;
        const ResourceData& data = languages.begin()->second;
        package->items[name.id] = ItemPlace{data.at, data.size};
    }
    // With no check resource, checks stays None; once it exists it is Damaged until its table has
    // been read in full.
    auto checks = table.find(ResourceKey::Id(kCheckResourceType));
    if (checks == table.end())
        return;
    package->checks = Package::Checks::Damaged;
    auto name = checks->second.find(ResourceKey::Id(kCheckResourceId));
    // The size is capped before ReadRange, so a corrupt size cannot make it allocate a huge
    // buffer.
    if (name == checks->second.end() || name->second.empty() ||
        name->second.begin()->second.size > kMaxTableBytes)
        return;
    const ResourceData& data = name->second.begin()->second;
    std::vector<uint8_t> bytes = file.ReadRange(data.at, data.size);
    if (!ReadCheckKind(bytes.data(), (uint32_t)bytes.size(), &package->kind))
        return;
    package->checks = Package::Checks::Sound;
    // CheckTableCount reads the count from the table; ReadCheckKind accepted the table first.
    for (uint32_t k = 0, count = CheckTableCount(bytes.data()); k < count; ++k) {
        ItemCheck record;
        ReadCheckRecord(bytes.data(), k, &record);
        package->check.emplace(record.id, record); // the first of an id counts, as in the launcher
    }
}

// The trailer at the file's end gives where the item table starts. The table is read only if it
// lies within the last kMaxTableBytes.
void ReadAppendedItems(InputFile& file, const std::vector<uint8_t>& head, Package* package) {
    if (!ElfTarget(head, &package->target))
        throw PackError("not a package (an ELF executable for neither x86-64 nor 64-bit ARM)");
    const uint64_t size = file.size();
    uint64_t start = 0;
    std::vector<uint8_t> tail;
    if (size >= kAppendedTrailerSize) {
        std::vector<uint8_t> trailer =
            file.ReadRange(size - kAppendedTrailerSize, kAppendedTrailerSize);
        if (AppendedTableStart(trailer.data(), size, &start) && size - start <= kMaxTableBytes)
            tail = file.ReadRange(start, (size_t)(size - start));
    }
    // -1 stands for no readable table, so a missing trailer and a bad table end in the same error.
    int64_t count = tail.empty() ? -1 : CountAppendedItemsAt(tail.data(), start, size);
    if (count < 0 || !ReadAppendedKind(tail.data(), start, size, &package->kind))
        throw PackError("no package items (no sound item table at the end)");
    for (int64_t k = 0; k < count; ++k) {
        AppendedItem item;
        // Each entry is checked against start and size as it is taken.
        if (!GetAppendedItemAt(tail.data(), start, size, (uint32_t)k, &item))
            throw PackError("item table entry " + std::to_string(k) + " points outside the file");
        uint32_t id = item.check.id;
        package->items[id] = ItemPlace{item.offset, item.check.storedSize};
        // Entries without check values record only their place; any checked entry makes the
        // package's checks Sound.
        if (item.checked) {
            package->checks = Package::Checks::Sound;
            package->check[id] = item.check;
            package->modes[id] = item.mode;
        }
    }
}

} // namespace

// Reads at most kHeadBytes to pick the reader by magic. Each reader fetches only the headers and
// tables it needs.
Package ReadPackage(InputFile& file) {
    Package package;
    std::vector<uint8_t> head =
        file.ReadRange(0, (size_t)std::min<uint64_t>(file.size(), kHeadBytes));
    if (IsPe(head))
        ReadPeItems(file, head, &package);
    else if (IsElf(head))
        ReadAppendedItems(file, head, &package);
    else
        throw PackError("not a package (neither a PE nor an ELF executable)");
    return package;
}

void CheckStub(const Flavour& flavour, const std::vector<uint8_t>& stub) {
    if (flavour.windows) {
        if (!IsPe(stub))
            throw PackError("not a Windows executable");
        PeImage image = PeImage::Parse(stub);
        // The stub must match the flavour's machine and subsystem and must not be a DLL. It must
        // be PE32+ exactly when its machine is not i386.
        if (image.machine != flavour.machine || image.pe32Plus != (image.machine != kMachineI386) ||
            image.subsystem != flavour.subsystem || (image.characteristics & kFileDll))
            throw PackError(std::string("not a ") +
                            (flavour.subsystem == kSubsystemGui ? "GUI" : "console") +
                            " executable for " + flavour.system);
        // A stub that already has the package resource type is refused, so packing the same stub
        // twice fails.
        if (ReadResources(image).count(ResourceKey::Id(kPackageResourceType)))
            throw PackError("already carries a package");
    } else {
        Target machine;
        if (!IsElf(stub))
            throw PackError("not an ELF executable");
        if (!ElfTarget(stub, &machine) || machine != flavour.target)
            throw PackError(std::string("not an executable for ") + flavour.system);
        // A non-negative count means an item table is already appended.
        if (CountAppendedItems(stub.data(), stub.size()) >= 0)
            throw PackError("already carries a package");
    }
    // Last, the stub must contain the launcher mark somewhere in its bytes.
    if (!Contains(stub, kLauncherMark))
        throw PackError("not an sxe launcher");
}

StoredItem& ItemWriter::Add(uint32_t id, const std::vector<uint8_t>& bytes) {
    // Add is Begin, a single Append and End in one call.
    Begin(id);
    Append(bytes.data(), bytes.size());
    return End();
}

void ItemWriter::Begin(uint32_t id) {
    // The record is reset, so storedCrc and storedSize start from ItemCheck{} for this item.
    StoredItem& item = items_[id];
    item = StoredItem{};
    // The item starts where the file ends now, that is, right after the item written before it.
    item.at = file_->size();
    item.check.id = id;
    // A std::map reference stays valid when other ids are inserted, so open_ survives later
    // Begins.
    open_ = &item;
    size_ = 0;
}

void ItemWriter::Append(const uint8_t* bytes, size_t n) {
    // storedSize is 32-bit, so the limit is checked before writing. For example, size_ =
    // 4,294,967,000 plus n = 1,000 exceeds UINT32_MAX and throws with that chunk unwritten.
    if (size_ + n > UINT32_MAX)
        throw PackError("item " + std::to_string(open_->check.id) +
                        " would take 4 GiB or more: a package item holds less");
    file_->Write(bytes, n);
    // The CRC is carried from chunk to chunk, so many Appends give the CRC of the whole stored
    // bytes.
    open_->check.storedCrc = Crc32(open_->check.storedCrc, bytes, n);
    size_ += n;
}

StoredItem& ItemWriter::End() {
    // The cast cannot truncate, because Append kept size_ at or below UINT32_MAX.
    open_->check.storedSize = (uint32_t)size_;
    StoredItem* item = open_;
    open_ = nullptr;
    return *item;
}

// Copies the icon, group icon and version resources of a PE program; a non-PE program gets an
// empty table. Each copied entry takes its bytes into memory and stops pointing into the program
// file.
ResourceTable ProgramLook(InputFile& program) {
    ResourceTable look;
    std::vector<uint8_t> head =
        program.ReadRange(0, (size_t)std::min<uint64_t>(program.size(), kHeadBytes));
    if (!IsPe(head))
        return look;
    PeImage image = PeImage::ParseHead(head, program.size());
    RangeReader reader = ReaderOf(program);
    ResourceTable all = ReadResources(image, &reader);
    uint64_t taken = 0;
    for (uint16_t type : {kResourceIcon, kResourceGroupIcon, kResourceVersion}) {
        auto found = all.find(ResourceKey::Id(type));
        if (found == all.end())
            continue;
        look[found->first] = found->second;
        for (auto& [name, languages] : look[found->first])
            for (auto& [language, data] : languages) {
                // The total is raised before ReadRange, so the limit stops the read that would
                // pass it.
                taken += data.size;
                if (taken > kMaxLookBytes)
                    throw PackError("icons and version information too large");
                data.bytes = program.ReadRange(data.at, data.size);
                data.external = false;
                // With at and size cleared, the entry is held by bytes alone.
                data.at = data.size = 0;
            }
    }
    return look;
}

namespace {

// Ends a posix package whose stub and items are in out: the item table and trailer, with
// check values (withChecks) or in the format of older packages.
void FinishAppendedPackage(OutputFile* out, const PackageKind& kind, const StoredItems& items,
                           bool withChecks) {
    // Parallel arrays in ascending id order, since items is a std::map.
    std::vector<ItemCheck> checks;
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> modes;
    for (const auto& [id, item] : items) {
        checks.push_back(item.check);
        offsets.push_back(item.at);
        modes.push_back(item.mode);
    }
    // The table goes right after the last item, and it records its own offset for the trailer.
    const uint64_t tableOffset = out->size();
    const uint32_t count = (uint32_t)items.size();
    std::vector<uint8_t> table(
        (size_t)(withChecks ? AppendedTableSize(count) : AppendedTableSizeV1(count)));
    if (withChecks)
        WriteAppendedTable(&kind, checks.data(), offsets.data(), modes.data(), count, tableOffset,
                           table.data());
    else
        WriteAppendedTableV1(checks.data(), offsets.data(), count, tableOffset, table.data());
    out->Write(table);
}

// Writes a Windows package: the stub with the items, whose bytes lie in itemsFile, as
// resources, and (withChecks) their check values; extra holds more resources to copy in (the
// program's icon and version information).
void WritePePackage(OutputFile* out, const std::vector<uint8_t>& stub, const PackageKind& kind,
                    const StoredItems& items, InputFile* itemsFile, bool withChecks,
                    const ResourceTable& extra, std::vector<std::string>* warnings) {
    PeImage image = PeImage::Parse(stub);
    // The stub's own resources are kept. Entries in extra of the same type, name and language
    // replace them.
    ResourceTable table = ReadResources(image);
    for (const auto& [type, names] : extra)
        for (const auto& [name, languages] : names)
            for (const auto& [language, data] : languages)
                table[type][name][language] = data;
    auto& packageType = table[ResourceKey::Id(kPackageResourceType)];
    std::vector<ItemCheck> checks;
    for (const auto& [id, item] : items) {
        ResourceData data;
        // External entries carry a place in the spool file, not bytes; the layout pieces refer
        // back to them.
        data.external = true;
        data.at = item.at;
        data.size = item.check.storedSize;
        packageType[ResourceKey::Id((uint16_t)id)][kNeutralLanguage] = std::move(data);
        checks.push_back(item.check);
    }
    // The check table becomes one more in-memory resource, sized by CheckTableSize for the item
    // count.
    if (withChecks) {
        ResourceData data;
        data.bytes.resize(CheckTableSize((uint32_t)checks.size()));
        WriteCheckTable(&kind, checks.data(), (uint32_t)checks.size(), data.bytes.data());
        table[ResourceKey::Id(kCheckResourceType)][ResourceKey::Id(kCheckResourceId)]
             [kNeutralLanguage] = std::move(data);
    }
    bool droppedCertificate = false;
    // The layout may remove the stub's certificate, since adding resources changes the signed
    // bytes; the caller gets a warning.
    PeLayout layout = LayOutResources(image, table, &droppedCertificate);
    if (droppedCertificate)
        warnings->push_back("the stub's signature was dropped: sign the package after packing "
                            "(signtool sign, or osslsigncode sign)");
    // The checksum is summed over every piece as it is written, in file order, so nothing is read
    // back. External pieces stream block by block from the spool, keeping memory bounded.
    PeChecksumSum sum;
    for (const PePiece& piece : layout.pieces) {
        if (piece.external == nullptr) {
            out->Write(piece.bytes);
            sum.Add(piece.bytes.data(), piece.bytes.size());
            continue;
        }
        itemsFile->ForEachBlock(piece.external->at, piece.external->size,
                                [&](const uint8_t* bytes, size_t n) {
                                    out->Write(bytes, n);
                                    sum.Add(bytes, n);
                                });
    }
    uint8_t checksum[4];
    WriteLe32(checksum, sum.Value());
    // The checksum field is patched last, once the sum over the whole image is known.
    out->WriteAt(layout.checksumOffset, checksum, sizeof checksum);
}

} // namespace

void WritePackage(Target target, const std::string& path, const std::vector<uint8_t>& stub,
                  const PackageKind& kind, const std::function<void(ItemWriter*)>& fill,
                  bool withChecks, const ResourceTable& extra, std::vector<std::string>* warnings) {
    OutputFile package(path);
    // posix items are written straight after the stub, and the table follows.
    if (!IsWindows(target)) {
        package.Write(stub);
        ItemWriter writer(&package);
        fill(&writer);
        FinishAppendedPackage(&package, kind, writer.items(), withChecks);
    } else {
        // Windows items go to a spool first, because the resource layout needs every size before
        // the image can be written.
        OutputFile spool(path, ".sxe-spool");
        ItemWriter writer(&spool);
        fill(&writer);
        // The spool is closed before it is opened again for reading, so all its bytes are on disk.
        spool.Close();
        InputFile items(spool.temporaryPath());
        WritePePackage(&package, stub, kind, writer.items(), &items, withChecks, extra, warnings);
    }
    package.Commit(kProgramMode);
}

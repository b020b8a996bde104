// Packages on disk: a launcher stub with its items, for either target.
#include "package_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "launcher/entry.h"
#include "package/appended_format.h"
#include "package/byte_order.h"
#include "package/crc32.h"
#include "package/package_item.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kMachineI386 = 0x14C, kMachineAmd64 = 0x8664;
constexpr uint16_t kSubsystemGui = 2;
constexpr uint16_t kFileDll = 0x2000;
constexpr uint16_t kNeutralLanguage = 0;

bool Contains(const std::vector<uint8_t>& bytes, const char* text) {
    size_t n = std::strlen(text);
    return std::search(bytes.begin(), bytes.end(), text, text + n) != bytes.end();
}

bool IsElf(const std::vector<uint8_t>& f) {
    return f.size() > 4 && f[0] == 0x7F && f[1] == 'E' && f[2] == 'L' && f[3] == 'F';
}

bool IsPe(const std::vector<uint8_t>& f) {
    return f.size() > 2 && f[0] == 'M' && f[1] == 'Z';
}

} // namespace

const char* TargetName(Target target) {
    switch (target) {
    case Target::Win32:
        return "win32";
    case Target::Win64:
        return "win64";
    default:
        return "posix";
    }
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::error_code error;
    if (fs::is_directory(path, error))
        throw std::runtime_error(path + ": is a directory, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot be read (" + std::strerror(errno) + ")");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error(path + ": read error");
    return bytes;
}

void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         bool executable) {
    fs::path target(path);
    fs::path temporary = target;
    temporary += ".sxe-part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error(path + ": cannot be written");
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw std::runtime_error(path + ": write failed (disk full?)");
        }
    }
    std::error_code error;
    if (executable)
        fs::permissions(temporary,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        error);
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::runtime_error(path + ": cannot be written (" + error.message() + ")");
    }
}

Package ReadPackage(const std::vector<uint8_t>& file) {
    Package package;
    if (IsPe(file)) {
        PeImage image = PeImage::Parse(file);
        package.target = image.pe32Plus ? Target::Win64 : Target::Win32;
        ResourceTable table = ReadResources(image);
        auto type = table.find(ResourceKey::Id(kPackageResourceType));
        if (type == table.end())
            throw std::runtime_error("no package items (no resources of type 99)");
        for (const auto& [name, languages] : type->second) {
            if (name.named || languages.empty())
                continue;
            package.items[name.id] = languages.begin()->second.bytes;
        }
        auto checks = table.find(ResourceKey::Id(kCheckResourceType));
        if (checks != table.end()) {
            auto name = checks->second.find(ResourceKey::Id(kCheckResourceId));
            const std::vector<uint8_t>* bytes =
                name != checks->second.end() && !name->second.empty()
                    ? &name->second.begin()->second.bytes
                    : nullptr;
            package.checks = Package::Checks::Damaged;
            ItemCheck probe;
            if (bytes != nullptr &&
                FindItemCheck(bytes->data(), (uint32_t)bytes->size(), 0, &probe) != kCheckDamaged) {
                package.checks = Package::Checks::Sound;
                uint32_t count = ReadLe32(bytes->data() + 8);
                for (uint32_t k = 0; k < count; ++k) {
                    uint32_t id = ReadLe32(bytes->data() + kCheckHeaderSize + k * kCheckRecordSize);
                    FindItemCheck(bytes->data(), (uint32_t)bytes->size(), id, &package.check[id]);
                }
            }
        }
        return package;
    }
    if (IsElf(file)) {
        package.target = Target::Posix;
        int64_t count = CountAppendedItems(file.data(), file.size());
        if (count < 0)
            throw std::runtime_error("no package items (no sound item table at the end)");
        for (int64_t k = 0; k < count; ++k) {
            AppendedItem item;
            if (!GetAppendedItem(file.data(), file.size(), (uint32_t)k, &item))
                throw std::runtime_error("item table entry " + std::to_string(k) +
                                         " points outside the file");
            uint32_t id = item.check.id;
            package.items[id].assign(item.data, item.data + item.check.storedSize);
            if (item.checked) {
                package.checks = Package::Checks::Sound;
                package.check[id] = item.check;
                package.modes[id] = item.mode;
            }
        }
        return package;
    }
    throw std::runtime_error("not a package (neither a PE nor an ELF executable)");
}

void CheckStub(Target target, const std::vector<uint8_t>& stub) {
    if (IsWindows(target)) {
        if (!IsPe(stub))
            throw std::runtime_error("not a Windows executable");
        PeImage image = PeImage::Parse(stub);
        bool win64 = target == Target::Win64;
        if (image.machine != (win64 ? kMachineAmd64 : kMachineI386) || image.pe32Plus != win64 ||
            image.subsystem != kSubsystemGui || (image.characteristics & kFileDll))
            throw std::runtime_error(win64 ? "not a 64-bit (x86-64) Windows GUI executable"
                                           : "not a 32-bit (x86) Windows GUI executable");
        if (ReadResources(image).count(ResourceKey::Id(kPackageResourceType)))
            throw std::runtime_error("already carries a package");
    } else {
        if (!IsElf(stub))
            throw std::runtime_error("not an ELF executable");
        if (CountAppendedItems(stub.data(), stub.size()) >= 0)
            throw std::runtime_error("already carries a package");
    }
    if (!Contains(stub, kErrorText))
        throw std::runtime_error("not an sxe launcher");
}

namespace {

std::vector<ItemCheck> CheckValues(const ItemMap& items, const FactMap& facts) {
    std::vector<ItemCheck> checks;
    for (const auto& [id, bytes] : items) {
        ItemCheck c{id, (uint32_t)bytes.size(), Crc32(0, bytes.data(), bytes.size()), 0, 0};
        auto fact = facts.find(id);
        if (fact != facts.end()) {
            c.expandedSize = fact->second.expandedSize;
            c.expandedCrc = fact->second.expandedCrc;
        }
        checks.push_back(c);
    }
    return checks;
}

} // namespace

std::vector<uint8_t> BuildPackage(Target target, const std::vector<uint8_t>& stub,
                                  const ItemMap& items, const FactMap& facts, bool withChecks,
                                  const ResourceTable& extra, std::vector<std::string>* warnings) {
    const std::vector<ItemCheck> checks = CheckValues(items, facts);
    if (IsWindows(target)) {
        PeImage image = PeImage::Parse(stub);
        ResourceTable table = ReadResources(image);
        for (const auto& [type, names] : extra)
            for (const auto& [name, languages] : names)
                for (const auto& [language, data] : languages)
                    table[type][name][language] = data;
        auto& packageType = table[ResourceKey::Id(kPackageResourceType)];
        for (const auto& [id, bytes] : items) {
            ResourceData data;
            data.bytes = bytes;
            packageType[ResourceKey::Id((uint16_t)id)][kNeutralLanguage] = std::move(data);
        }
        if (withChecks) {
            ResourceData data;
            data.bytes.resize(CheckTableSize((uint32_t)checks.size()));
            WriteCheckTable(checks.data(), (uint32_t)checks.size(), data.bytes.data());
            table[ResourceKey::Id(kCheckResourceType)][ResourceKey::Id(kCheckResourceId)]
                 [kNeutralLanguage] = std::move(data);
        }
        bool droppedCertificate = false;
        std::vector<uint8_t> out = WriteResources(image, table, &droppedCertificate);
        if (droppedCertificate)
            warnings->push_back("the stub's signature was dropped: sign the package after packing "
                                "(signtool sign, or osslsigncode sign)");
        return out;
    }
    std::vector<uint8_t> out = stub;
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> modes;
    for (const auto& [id, bytes] : items) {
        offsets.push_back(out.size());
        auto fact = facts.find(id);
        modes.push_back(fact != facts.end() ? fact->second.mode : 0);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    uint64_t tableOffset = out.size();
    out.resize(out.size() + AppendedTableSize((uint32_t)items.size()));
    WriteAppendedTable(checks.data(), offsets.data(), modes.data(), (uint32_t)items.size(),
                       tableOffset, out.data() + tableOffset);
    if (!withChecks) {
        // the format of packages made before check values: the first three fields alone
        std::vector<uint8_t> old(out.begin(), out.begin() + (ptrdiff_t)tableOffset);
        for (size_t k = 0; k < items.size(); ++k) {
            const uint8_t* entry = out.data() + tableOffset + k * kAppendedEntrySize;
            old.insert(old.end(), entry, entry + kAppendedEntrySizeV1);
        }
        unsigned char trailer[kAppendedTrailerSize] = {};
        WriteLe64(trailer, tableOffset);
        WriteLe32(trailer + 8, (uint32_t)items.size());
        std::memcpy(trailer + kAppendedMagicOffset, kAppendedMagicV1, kAppendedMagicSize);
        old.insert(old.end(), trailer, trailer + kAppendedTrailerSize);
        return old;
    }
    return out;
}

ResourceTable ProgramLook(const std::vector<uint8_t>& program) {
    ResourceTable look;
    if (!IsPe(program))
        return look;
    ResourceTable all = ReadResources(PeImage::Parse(program));
    for (uint16_t type : {kResourceIcon, kResourceGroupIcon, kResourceVersion}) {
        auto found = all.find(ResourceKey::Id(type));
        if (found != all.end())
            look[found->first] = found->second;
    }
    return look;
}

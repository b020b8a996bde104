// Reading packages back: what sxe-pack's list, verify and extract find wrong with a package,
// on small posix packages written and then damaged in one place each.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "pack/block_codecs.h"
#include "pack/block_packer.h"
#include "pack/catalog_writer.h"
#include "pack/extract.h"
#include "pack/inspect.h"
#include "pack/szdd_encoder.h"
#include "pack/zlib_stream.h"
#include "package/crc32.h"
#include "package/package_format.h"
#include "test_files.h"

namespace {

// A file to pack: its name inside the package and its bytes.
struct Entry {
    std::string name, bytes;
};

// Writes a posix package of zlib entries (with the plug-in item that says so) and check
// values; expandedCrcOffset shifts the recorded CRC-32 of every entry's expanded bytes, and the
// package records kind (withPlugin false: the plug-in left out).
void WriteZlibPackage(const std::string& path, const std::string& manifest,
                      const std::vector<Entry>& entries, bool withManifest = true,
                      uint32_t expandedCrcOffset = 0, uint16_t machine = 62,
                      PackageKind kind = {kCodecIdInflate, kLayoutItems}, bool withPlugin = true) {
    // Items in order: the plug-in item (SZDD bytes of a short text), the zlib-compressed manifest,
    // then one zlib item per entry; the expected messages put these at items 1, 2 and 3 onward.
    std::vector<std::string> warnings;
    // Machine 183 maps to Target::PosixArm64, and any other value, 40 included, is packed as
    // Target::Posix, leaving OpenPackage to judge from the stub.
    WritePackage(
        machine == 183 ? Target::PosixArm64 : Target::Posix, path, ElfStub(machine), kind,
        [&](ItemWriter* writer) {
            if (withPlugin)
                writer->Add(kPluginItem, SzddCompress((const uint8_t*)"plug-in", 7));
            if (withManifest)
                writer->Add(kManifestItem,
                            ZlibCompress((const uint8_t*)manifest.data(), manifest.size()));
            for (size_t k = 0; k < entries.size(); ++k) {
                const std::string& data = entries[k].bytes;
                StoredItem& item = writer->Add(
                    EntryItem(k), ZlibCompress((const uint8_t*)data.data(), data.size()));
                // Expanded size and CRC are set by hand, so expandedCrcOffset can make the
                // recorded CRC disagree with the bytes.
                item.check.expandedSize = (uint32_t)data.size();
                item.check.expandedCrc =
                    Crc32(0, (const uint8_t*)data.data(), data.size()) + expandedCrcOffset;
            }
        },
        true, {}, &warnings);
}

// Opens the package and expands every entry, returning the collected problems instead of stopping
// at the first.
std::vector<std::string> Problems(const std::string& path) {
    Inspection o = OpenPackage(path);
    ExpandEntries(&o, "checking", false);
    return o.problems;
}

TEST(Inspection, TellsThePosixFlavourByTheStubsMachine) {
    ScratchDir dir;
    const std::pair<uint16_t, Target> cases[] = {{62, Target::Posix}, {183, Target::PosixArm64}};
    // The same package is written with each machine; the flavour read back must come from the stub
    // alone.
    for (const auto& [machine, target] : cases) {
        WriteZlibPackage(dir.File("p"), "a.txt\r\nend\r\n", {{"a.txt", "x"}}, true, 0, machine);
        Inspection o = OpenPackage(dir.File("p"));
        EXPECT_EQ(TargetName(o.package.target), std::string(TargetName(target))) << machine;
    }
}

TEST(Inspection, ReadsASoundPackageAsItWasPacked) {
    ScratchDir dir;
    std::string data = TestData(300000, 5);
    WriteZlibPackage(dir.File("p"), "a.txt\r\nsub/b.bin\r\nend\r\n",
                     {{"a.txt", "hello"}, {"sub/b.bin", data}});
    Inspection o = OpenPackage(dir.File("p"));
    EXPECT_EQ(o.codec, Codec::Inflate);
    EXPECT_EQ(o.entries, (std::vector<std::string>{"a.txt", "sub/b.bin"}));
    std::string seen;
    // The sink factory returns null for entry 0, which is still expanded and measured (size 5) but
    // handed to no sink; entry 1's bytes are gathered in seen.
    ExpandEntries(&o, "checking", false, [&](size_t k) -> ByteSink {
        if (k == 0)
            return nullptr;
        return [&](const uint8_t* bytes, size_t n) {
            seen.append((const char*)bytes, n);
            return true;
        };
    });
    EXPECT_EQ(o.problems, std::vector<std::string>());
    ASSERT_EQ(o.expanded.size(), 2u);
    EXPECT_EQ(o.expanded[0].size, 5u);
    EXPECT_EQ(seen, data);
}

TEST(Inspection, NamesWhatIsWrong) {
    ScratchDir dir;
    std::string p = dir.File("p");
    const std::vector<Entry> one = {{"a.txt", TestData(5000, 6)}};
    // Each case rewrites p its own way; with a.txt at item 3, the listed but absent b.txt is
    // reported as item 4.
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string problem;
    } cases[] = {
        {"no end marker", [&] { WriteZlibPackage(p, "a.txt\r\n", one); },
         "the manifest has no end marker"},
        {"an entry without its item",
         [&] { WriteZlibPackage(p, "a.txt\r\nb.txt\r\nend\r\n", one); }, "item 4 (b.txt): missing"},
        {"other expanded bytes", [&] { WriteZlibPackage(p, "a.txt\r\nend\r\n", one, true, 1); },
         "item 3 (a.txt): expands to other bytes than were packed"},
        {"a stored byte changed",
         [&] {
             WriteZlibPackage(p, "a.txt\r\nend\r\n", one);
             std::string file = ReadTestFile(p);
             file[file.size() / 2] ^= 0x40; // inside the entry's deflate data
             WriteTestFile(p, file);
         },
         "item 3: stored bytes damaged"},
        {"a manifest over the launcher's store",
         [&] { WriteZlibPackage(p, "a.txt\r\nend\r\n" + std::string(1100, 'x'), one); },
         "the manifest holds 1112 bytes; the launcher holds 1,024"},
        {"no plug-in for the recorded codec",
         [&] {
             // withPlugin false drops item 1 while the kind still records inflate, which needs it.
             WriteZlibPackage(p, "a.txt\r\nend\r\n", one, true, 0, 62,
                              {kCodecIdInflate, kLayoutItems}, false);
         },
         "no plug-in (item 1), which its codec, inflate, needs"},
    };
    // A case passes when any problem starts with its text; for the long manifest, 12 bytes of
    // lines plus 1100 give the 1112 in the message.
    for (const Case& c : cases) {
        c.make();
        std::vector<std::string> problems = Problems(p);
        bool found = false;
        for (const std::string& problem : problems)
            found = found || problem.rfind(c.problem, 0) == 0;
        EXPECT_TRUE(found) << c.what << ": " << ::testing::PrintToString(problems);
    }
}

TEST(Inspection, RefusesFilesThatAreNoPackage) {
    ScratchDir dir;
    // Inputs that must be refused: plain text, a package without its manifest, a stub of another
    // machine, and an unknown codec and layout; "missing" is never written.
    WriteTestFile(dir.File("text"), "just text");
    WriteZlibPackage(dir.File("nomanifest"), "", {{"a.txt", "x"}}, false);
    WriteZlibPackage(dir.File("arm32"), "a.txt\r\nend\r\n", {{"a.txt", "x"}}, true, 0, 40);
    WriteZlibPackage(dir.File("newer"), "a.txt\r\nend\r\n", {{"a.txt", "x"}}, true, 0, 62,
                     {kCodecIdLzma, 9});
    const std::pair<std::string, std::string> cases[] = {
        {"text", "not a package (neither a PE nor an ELF executable)"},
        {"arm32", "not a package (an ELF executable for neither x86-64 nor 64-bit ARM)"},
        {"nomanifest", "no manifest (item 2)"},
        {"newer", "stores its files in a way that this sxe-pack does not read (codec 3, layout 9)"},
        {"missing", "cannot be read"},
    };
    // Each must throw PackError whose message holds the path, a colon and the reason; returning
    // without a throw is a failure.
    for (const auto& [name, reason] : cases) {
        try {
            OpenPackage(dir.File(name));
            ADD_FAILURE() << name;
        } catch (const PackError& e) {
            EXPECT_NE(std::string(e.what()).find(dir.File(name) + ": " + reason), std::string::npos)
                << e.what();
        }
    }
}

// Writes a posix package of the block layout with codec: files in stream order, the first the
// program, cut into blocks of blockSize bytes.
void WriteBlockPackage(const ScratchDir& dir, const std::string& path, const BlockCodec& codec,
                       const std::vector<Entry>& files, uint32_t blockSize) {
    // Each file is written to disk as a source, and its catalog record holds name, size, CRC-32
    // and mode, 0755 for the first file, the program, and 0644 for the rest.
    std::vector<EntrySource> sources;
    std::vector<CatalogRecord> records;
    for (size_t k = 0; k < files.size(); ++k) {
        const std::string source = dir.File("source" + std::to_string(k));
        WriteTestFile(source, files[k].bytes);
        sources.push_back(SourceOf(source));
        records.push_back({files[k].name, files[k].bytes.size(),
                           Crc32(0, (const uint8_t*)files[k].bytes.data(), files[k].bytes.size()),
                           k == 0 ? 0755u : 0644u});
    }
    const std::vector<uint8_t> catalog = WriteCatalog(records, 0, blockSize);
    std::vector<std::string> warnings;
    WritePackage(
        Target::Posix, path, ElfStub(62), {codec.id, kLayoutBlocks},
        [&](ItemWriter* writer) {
            writer->Add(kPluginItem, SzddCompress((const uint8_t*)"plug-in", 7));
            // The catalog is packed with the same codec, and its expanded size and CRC are
            // recorded so that reading can check it.
            StoredItem& item =
                writer->Add(kCatalogItem, codec.pack(catalog.data(), catalog.size()));
            item.check.expandedSize = (uint32_t)catalog.size();
            item.check.expandedCrc = Crc32(0, catalog.data(), catalog.size());
            // PackBlocks then cuts the sources, in order, into blocks of blockSize added as
            // further items.
            PackBlocks(sources, codec.pack, blockSize, writer, nullptr);
        },
        true, {}, &warnings);
}

TEST(Inspection, ReadsTheBlockLayoutOfEveryCodecAndUnpacksIt) {
    // Each codec gets its own scratch folder and the same files.
    for (const BlockCodec& codec : BlockCodecs()) {
        ScratchDir dir;
        // a file over three blocks, small files sharing one, an empty file between them
        const std::vector<Entry> files = {{"run", "#!/bin/sh\n"},
                                          {"lib/big.bin", TestData(150000, 3)},
                                          {"empty", ""},
                                          {"share\\a.txt", TestData(700, 4)},
                                          {"share/b.txt", "b"}};
        const std::string p = dir.File("p");
        WriteBlockPackage(dir, p, codec, files, kMinBlockSize);
        Inspection o = OpenPackage(p);
        ASSERT_TRUE(o.blocks) << codec.name;
        EXPECT_EQ(CodecName(o), codec.name);
        // At kMinBlockSize the 150000-byte file crosses block bounds, and all five files fit in
        // three blocks.
        EXPECT_EQ(o.blocks->catalog.blockCount, 3u);
        EXPECT_EQ(o.entries, (std::vector<std::string>{"run", "lib/big.bin", "empty",
                                                       "share\\a.txt", "share/b.txt"}));
        // The first file keeps the program mode.
        EXPECT_EQ(o.modes[0], 0755u);
        ExpandEntries(&o, "checking", false);
        EXPECT_EQ(o.problems, std::vector<std::string>()) << codec.name;
        ASSERT_EQ(o.expanded.size(), files.size());
        EXPECT_EQ(o.expanded[1].size, 150000u);

        ExtractPackage(p, dir.File("out"), false, false);
        for (const Entry& file : files) {
            std::string name = file.name;
            // Names written with a backslash come out as folders, so the compared path uses
            // slashes.
            std::replace(name.begin(), name.end(), '\\', '/');
            EXPECT_EQ(ReadTestFile(dir.File("out/" + name)), file.bytes) << name;
        }
    }
}

TEST(Inspection, NamesWhatIsWrongInABlockPackage) {
    const BlockCodec& codec = BlockCodecs().front();
    ScratchDir dir;
    const std::string p = dir.File("p");
    const std::vector<Entry> files = {
        {"run", "#!/bin/sh\n"}, {"big.bin", TestData(150000, 3)}, {"last.txt", "last"}};
    WriteBlockPackage(dir, p, codec, files, kMinBlockSize);
    const std::string sound = ReadTestFile(p);
    Inspection o = OpenPackage(p);
    // Item places are taken from the sound package; they still hold for the damaged copies, which
    // keep every byte's position.
    const ItemPlace second = o.package.items.at(kFirstBlockItem + 1);

    // a stored byte of the second block changed: the block is named, and nothing it holds is
    // unpacked
    std::string damaged = sound;
    // Flips a byte in the middle of block 1's stored bytes; the expected text puts that block at
    // item 4.
    damaged[second.at + second.size / 2] ^= 0x10;
    WriteTestFile(p, damaged);
    std::vector<std::string> problems = Problems(p);
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems[0].rfind("item 4 (block 1): ", 0), 0u) << problems[0];
    EXPECT_THROW(ExtractPackage(p, dir.File("out"), false, false), PackError);
    EXPECT_FALSE(std::ifstream(dir.File("out/big.bin")).good());

    // the catalog's bytes changed: the package cannot be read at all
    WriteTestFile(p, sound);
    const ItemPlace catalog = o.package.items.at(kCatalogItem);
    // Starts again from the sound bytes, so only the catalog is damaged next.
    damaged = sound;
    // Flips the catalog item's last stored byte; opening must then throw, naming item 2.
    damaged[catalog.at + catalog.size - 1] ^= 0x01;
    WriteTestFile(p, damaged);
    try {
        OpenPackage(p);
        ADD_FAILURE() << "a damaged catalog was read";
    } catch (const PackError& e) {
        EXPECT_NE(std::string(e.what()).find("item 2 (the catalog): "), std::string::npos)
            << e.what();
    }
}

} // namespace

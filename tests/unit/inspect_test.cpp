// Reading packages back: what sxe-pack's list, verify and extract find wrong with a package,
// on small posix packages written and then damaged in one place each.
#include <gtest/gtest.h>

#include <fstream>

#include "pack/inspect.h"
#include "pack/szdd_encoder.h"
#include "pack/zlib_stream.h"
#include "package/crc32.h"
#include "package/package_format.h"
#include "test_files.h"

namespace {

struct Entry {
    std::string name, bytes;
};

// Writes a posix package of zlib entries (with the plug-in item that says so) and check
// values; expandedCrcOffset shifts the recorded CRC-32 of every entry's expanded bytes.
void WriteZlibPackage(const std::string& path, const std::string& manifest,
                      const std::vector<Entry>& entries, bool withManifest = true,
                      uint32_t expandedCrcOffset = 0) {
    const std::vector<uint8_t> stub = Bytes("\x7f"
                                            "ELF stub for the tests");
    std::vector<std::string> warnings;
    WritePackage(
        Target::Posix, path, stub,
        [&](ItemWriter* writer) {
            writer->Add(kPluginItem, SzddCompress((const uint8_t*)"plug-in", 7));
            if (withManifest)
                writer->Add(kManifestItem,
                            ZlibCompress((const uint8_t*)manifest.data(), manifest.size()));
            for (size_t k = 0; k < entries.size(); ++k) {
                const std::string& data = entries[k].bytes;
                StoredItem& item = writer->Add(
                    EntryItem(k), ZlibCompress((const uint8_t*)data.data(), data.size()));
                item.check.expandedSize = (uint32_t)data.size();
                item.check.expandedCrc =
                    Crc32(0, (const uint8_t*)data.data(), data.size()) + expandedCrcOffset;
            }
        },
        true, {}, &warnings);
}

std::vector<std::string> Problems(const std::string& path) {
    Inspection o = OpenPackage(path);
    ExpandEntries(&o, "checking", false);
    return o.problems;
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
    };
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
    WriteTestFile(dir.File("text"), "just text");
    WriteZlibPackage(dir.File("nomanifest"), "", {{"a.txt", "x"}}, false);
    const std::pair<std::string, std::string> cases[] = {
        {"text", "not a package (neither a PE nor an ELF executable)"},
        {"nomanifest", "no manifest (item 2)"},
        {"missing", "cannot be read"},
    };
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

} // namespace

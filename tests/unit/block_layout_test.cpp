// Packages of the block layout as create writes them: the entries reordered into the stream,
// the program still the one the catalog starts, and every entry read back as it was, with each
// codec of the build.
#include <gtest/gtest.h>

#include "pack/block_layout.h"
#include "pack/inspect.h"
#include "package/package_format.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    std::string program;
    std::vector<std::string> others;
    uint32_t index; // where the stream puts the program
};

// A posix package of the block layout of codec from the planned files, in blocks of the
// smallest size.
void WriteBlocks(const Plan& plan, const BlockCodec& codec, const std::string& path) {
    std::vector<EntrySource> sources;
    for (const PlannedEntry& entry : plan.entries)
        sources.push_back(SourceOf(entry.source));
    CheckBlockLayout(plan, sources, kMinBlockSize);
    std::vector<std::string> warnings;
    WritePackage(
        Target::Posix, path, ElfStub(62), {codec.id, kLayoutBlocks},
        [&](ItemWriter* writer) {
            WriteBlockLayout(Target::Posix, plan, sources, codec, kMinBlockSize, Bytes("plug-in"),
                             writer, nullptr);
        },
        true, {}, &warnings);
}

TEST(BlockLayout, TheProgramIsTheCatalogsWhereverTheStreamPutsIt) {
    const Case cases[] = {
        {"app", {"a.txt"}, 0},
        // files of no kind first, then by kind
        {"zz", {"a.txt", "b"}, 1},
        {"run.sh", {"a.txt", "lib/x.py", "big.bin"}, 2},
        {"z.txt", {"a.txt", "b.bin"}, 2},
    };
    for (const BlockCodec& codec : BlockCodecs())
        for (const Case& c : cases) {
            ScratchDir dir;
            auto add = [&](const std::string& name, const std::string& bytes) {
                fs::create_directories((dir.path() / "src" / name).parent_path());
                WriteTestFile(dir.File("src/" + name), bytes);
            };
            add(c.program, "#!/bin/sh\n");
            fs::permissions(dir.File("src/" + c.program), fs::perms(0755));
            for (size_t k = 0; k < c.others.size(); ++k)
                // some across the blocks' boundaries, one of no bytes
                add(c.others[k], k == 1 ? "" : TestData(70000 * (k + 1), (uint32_t)k));
            const Plan plan = MakePlan(Target::Posix, dir.path() / "src", c.program, c.others);
            EXPECT_EQ(StreamLayoutOf(plan).program, c.index) << c.program;

            const std::string p = dir.File("p");
            WriteBlocks(plan, codec, p);
            Inspection o = OpenPackage(p);
            ASSERT_TRUE(o.blocks) << codec.name;
            EXPECT_EQ(o.program, c.index) << codec.name << " " << c.program;
            EXPECT_EQ(o.entries[o.program], c.program) << codec.name;
            // (Windows keeps no such bits: there every file has the same)
            EXPECT_EQ(o.modes[o.program], SourceOf(dir.File("src/" + c.program)).mode);
            ExpandEntries(&o, "checking", false);
            EXPECT_EQ(o.problems, std::vector<std::string>()) << codec.name << " " << c.program;
            // the same files, the same package
            const std::string again = dir.File("again");
            WriteBlocks(plan, codec, again);
            EXPECT_EQ(ReadTestFile(again), ReadTestFile(p)) << codec.name;
        }
}

} // namespace

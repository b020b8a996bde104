// The codec contract as the built-in LZ codec meets it (through LZ32 on Windows, the own
// decoder elsewhere), with temporary names and whole-file writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "codecs/codec.h"
#include "launcher/temp_name.h"
#include "codecs/whole_file.h"
#include "package/package_format.h"
#include "pack/szdd_encoder.h"
#include "test_files.h"

namespace {

// Packs a string with the SZDD encoder, the form ExpandWithLz is given in these tests.
std::vector<uint8_t> Szdd(const std::string& s) {
    return SzddCompress((const uint8_t*)s.data(), s.size());
}

TEST(TempName, DistinctNamesOfTheLaunchersShapeInTheFolder) {
    char a[kMaxPath], b[kMaxPath];
    // Two compositions in one folder must differ; each starts with the folder, and the rest, from
    // offset 7 past "folder/", must have the launcher's temporary-name shape.
    ASSERT_TRUE(ComposeTempName("folder/", a));
    ASSERT_TRUE(ComposeTempName("folder/", b));
    EXPECT_STRNE(a, b);
    for (const char* name : {a, b}) {
        EXPECT_EQ(std::string(name).rfind("folder/", 0), 0u) << name;
        EXPECT_TRUE(IsTemporaryName(name + 7)) << name;
    }
    // a folder that leaves no room for the name
    std::string deep(kMaxPath - 10, 'd');
    // kMaxPath - 10 characters plus the separator leave nine, too few for three letters, sixteen
    // hex digits and ".tmp", so composing fails and empties the buffer.
    EXPECT_FALSE(ComposeTempName((deep + "/").c_str(), a));
    EXPECT_STREQ(a, "");
}

TEST(TempName, DrawsNoNumberTwiceAcrossThreads) {
    // 4 threads draw 5000 numbers each into their own slots; after sorting, any repeat would sit
    // next to its twin.
    std::vector<uint64_t> drawn(4 * 5000);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back([&drawn, t] {
            for (size_t i = 0; i < 5000; ++i)
                drawn[t * 5000 + i] = DrawNameNumber();
        });
    for (auto& thread : threads)
        thread.join();
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(std::adjacent_find(drawn.begin(), drawn.end()), drawn.end());
}

TEST(WriteBuffer, WritesWholeContent) {
    ScratchDir dir;
    std::string path = dir.File("f");
    // Old content longer than the new shows the file is truncated, not partly overwritten; size 0
    // empties it, and a missing folder fails.
    WriteTestFile(path, "old content that is longer");
    const unsigned char bytes[] = "new";
    EXPECT_TRUE(WriteBufferToFile(bytes, 3, path.c_str()));
    EXPECT_EQ(ReadTestFile(path), "new");
    EXPECT_TRUE(WriteBufferToFile(bytes, 0, path.c_str()));
    EXPECT_EQ(ReadTestFile(path), "");
    EXPECT_FALSE(WriteBufferToFile(bytes, 3, dir.File("missing/f").c_str()));
}

TEST(ExpandWithLz, ReplacesTheOutputAndLeavesNoScratchFile) {
    ScratchDir dir;
    std::string data = TestData(100000, 7);
    std::vector<uint8_t> item = Szdd(data);
    std::string output = dir.File("out.bin");
    // Output pre-filled with 300000 bytes, more than the data, so a partial overwrite would show;
    // afterwards the folder holds only out.bin, so no scratch file is left.
    WriteTestFile(output, std::string(300000, 'o'));
    ASSERT_EQ(ExpandWithLz(item.data(), (uint32_t)item.size(), dir.WithSeparator().c_str(),
                           output.c_str()),
              1);
    EXPECT_EQ(ReadTestFile(output), data);
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"out.bin"});

    // The output opens with exclusive access right away: every handle is closed.
    std::vector<uint8_t> empty = Szdd("");
    ASSERT_EQ(ExpandWithLz(empty.data(), (uint32_t)empty.size(), dir.WithSeparator().c_str(),
                           output.c_str()),
              1);
    EXPECT_EQ(ReadTestFile(output), "");
    EXPECT_TRUE(WriteBufferToFile(empty.data(), 1, output.c_str()));
}

// Fails with 0, and the package folder is left empty too.
TEST(ExpandWithLz, MissingOutputDirectoryFailsCleanly) {
    ScratchDir dir;
    std::vector<uint8_t> item = Szdd(TestData(1000, 8));
    EXPECT_EQ(ExpandWithLz(item.data(), (uint32_t)item.size(), dir.WithSeparator().c_str(),
                           dir.File("missing/out").c_str()),
              0);
    EXPECT_TRUE(Listing(dir.path()).empty());
}

TEST(ExpandWithLz, WorksInADeepPackageDirectory) {
    // LZ32 opens files by name only below 128 characters; the codec must not depend on that.
    ScratchDir dir;
    std::filesystem::path deep = dir.path();
    // Twenty-character components are added until the path reaches 150 characters, past the 128
    // named in the comment above.
    while (deep.string().size() < 150)
        deep /= "level-of-twenty-char";
    std::filesystem::create_directories(deep);
    // The directory argument ends in a separator, as WithSeparator gives it in the other tests.
    std::string directory = deep.string() + (char)std::filesystem::path::preferred_separator;
    std::string data = TestData(5000, 9);
    std::vector<uint8_t> item = Szdd(data);
    std::string output = directory + "out.bin";
    ASSERT_EQ(ExpandWithLz(item.data(), (uint32_t)item.size(), directory.c_str(), output.c_str()),
              1);
    EXPECT_EQ(ReadTestFile(output), data);
}

} // namespace

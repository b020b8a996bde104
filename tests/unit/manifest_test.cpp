// The manifest reader: line ends, the end marker, the cursor at the end, the size limits, loading
// from a file and directory parts.
#include <gtest/gtest.h>

#include "package/manifest.h"
#include "test_files.h"

namespace {

ManifestReader reader;

bool Parse(const std::string& text) {
    return ParseManifest(&reader, (const unsigned char*)text.data(), (uint32_t)text.size());
}

// Takes text as the manifest and reads up to count lines.
std::vector<std::string> Lines(const std::string& text, int count) {
    EXPECT_TRUE(Parse(text));
    RewindManifest(&reader);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(ReadManifestLine(&reader));
        lines.push_back(reader.line);
    }
    return lines;
}

using L = std::vector<std::string>;

TEST(ManifestReader, LineEnds) {
    struct Case {
        const char* text;
        L lines;
    } cases[] = {
        {"a\r\nb\r\nend\r\n", {"a", "b", "end", ""}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d", ""}},
        {"a\n\rb", {"a", "", "b", ""}},   // LF CR: two line ends
        {"a\r\rb", {"a", "", "b", ""}},   // CR CR
        {"a\n\nb", {"a", "", "b", ""}},   // LF LF
        {"end", {"end", ""}},             // a last line needs no line end
        {"", {"", ""}},                   // an empty manifest yields the empty line
        {"\r\n\r\nx", {"", "", "x", ""}}, // empty lines are lines
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.text, (int)c.lines.size()), c.lines) << "manifest: " << c.text;
}

TEST(ManifestReader, EndMarkerIsExactlyThreeLowerCaseBytes) {
    ASSERT_TRUE(Parse("End\r\nEND\r\nend \r\n end\r\nend\r\nafter\r\n"));
    RewindManifest(&reader);
    std::vector<bool> markers;
    for (int i = 0; i < 6; ++i) {
        ReadManifestLine(&reader);
        markers.push_back(AtManifestEndMarker(&reader));
    }
    EXPECT_EQ(markers, (std::vector<bool>{false, false, false, false, true, false}));
}

TEST(ManifestReader, StaysAtEndAndRewindsToTheSameLines) {
    ASSERT_TRUE(Parse("one\r\ntwo"));
    for (int pass = 0; pass < 2; ++pass) {
        RewindManifest(&reader);
        ReadManifestLine(&reader);
        EXPECT_STREQ(reader.line, "one");
        ReadManifestLine(&reader);
        EXPECT_STREQ(reader.line, "two");
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(ReadManifestLine(&reader));
            EXPECT_STREQ(reader.line, "");
            EXPECT_TRUE(ManifestAtEnd(&reader));
        }
    }
}

TEST(ManifestReader, LineLimitIs255Bytes) {
    std::string fits(255, 'x'), over(256, 'y');
    EXPECT_EQ(Lines(fits + "\r\nend", 2), (L{fits, "end"}));

    ASSERT_TRUE(Parse(over + "\r\nend"));
    RewindManifest(&reader);
    EXPECT_FALSE(ReadManifestLine(&reader));
    EXPECT_STREQ(reader.line, "");
}

TEST(ManifestReader, ManifestLimitIs1024Bytes) {
    // Four lines of 253 bytes with CR LF make 1,020 bytes; "end" fills the buffer exactly.
    std::string line(253, 'a');
    std::string full = line + "\r\n" + line + "\r\n" + line + "\r\n" + line + "\r\nend";
    ASSERT_EQ(full.size(), 1023u);
    full = "b" + full;
    ASSERT_EQ(full.size(), 1024u);
    std::vector<std::string> lines = Lines(full, 6);
    EXPECT_EQ(lines[4], "end");
    EXPECT_EQ(lines[5], "");

    EXPECT_FALSE(Parse(full + "\n"));
}

TEST(ManifestReader, LoadsAFileAndKeepsTheTextWhenALoadFails) {
    ScratchDir dir;
    WriteTestFile(dir.File("m"), "from the file\r\nend");
    WriteTestFile(dir.File("big"), std::string(1025, 'b'));
    ASSERT_TRUE(LoadManifest(&reader, dir.File("m").c_str()));
    EXPECT_FALSE(LoadManifest(&reader, dir.File("big").c_str()));
    EXPECT_FALSE(LoadManifest(&reader, dir.File("missing").c_str()));
    RewindManifest(&reader);
    ASSERT_TRUE(ReadManifestLine(&reader));
    EXPECT_STREQ(reader.line, "from the file");
}

} // namespace

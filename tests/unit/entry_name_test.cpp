// Names a manifest may hold: inside the package's folder, by each flavour's rules; and the names
// of the launcher's own temporary files, which a run deletes where a killed run left them.
#include <gtest/gtest.h>

#include "package/entry_name.h"
#include "package/package_format.h"

namespace {

TEST(EntryNames, StayInsideThePackagesFolder) {
    struct Case {
        const char* name;
        bool posix;   // contained by posix rules
        bool windows; // contained by Windows rules
    } cases[] = {
        {"probe.exe", true, true},
        {"data\\maps\\a.bin", true, true},
        {"data/maps/a.bin", true, true},
        {"caf\xC3\xA9/\xE6\x97\xA5.txt", true, true},
        {"..x/y..z", true, true}, // dots inside a name are plain
        {"./a", true, true},
        {"a//b", true, true},
        {"", false, false},
        {"..", false, false},
        {"../escaped.txt", false, false},
        {"..\\escaped.txt", false, false},
        {"a\\..\\..\\x", false, false},
        {"a/b/..", false, false},
        {"/etc/passwd", false, false},
        {"\\x", false, false},
        {"Z:\\x", true, false}, // a drive, on Windows
        {"Z:x", true, false},
        {"probe.exe:s", true, false}, // a stream
        {".. \\x", true, false},      // Windows drops the blank: ".." climbs
        {"a.\\b", true, false},
        {"a\\b ", true, false},
        {"nul.txt", true, false},
        {"d\\CON", true, false},
        {"lpt9.log", true, false},
        {"com0", true, true}, // devices are COM1 to COM9
        {"console", true, true},
        {"CONIN$", true, false},
        {"d/conout$.log", true, false},
        {"Clock$", true, false},
        {"CONIN$x", true, true},
        {"notes..v2.txt", true, true},
        {"a?b", true, false},
        {"a\x01"
         "b",
         true, false},
        {"a\"b", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckEntryName(c.name, false) == kEntryNameSound, c.posix) << "posix: " << c.name;
        EXPECT_EQ(CheckEntryName(c.name, true) == kEntryNameSound, c.windows)
            << "Windows: " << c.name;
    }
    EXPECT_EQ(CheckEntryName("a/../b", true), kEntryNameClimbs);
    EXPECT_EQ(CheckEntryName("a/aux.txt", true), kEntryNameDevice);
}

TEST(TemporaryNames, OnlyTheLaunchersOwnShape) {
    struct Case {
        const char* name;
        bool exact;   // as posix spells them
        bool anyCase; // as Windows may report them
    } cases[] = {
        {"sxe1.tmp", true, true},
        {"sxeFFFF.tmp", true, true},
        {"sxe0A3.tmp", true, true},
        {"SXE1F.TMP", false, true},
        {"sxeab.tmp", false, true},
        {"sxe.tmp", false, false},
        {"sxe12345.tmp", false, false},
        {"sxe1.tmp.bak", false, false},
        {"sxe1.tm", false, false},
        {"sxe1G.tmp", false, false},
        {"xsxe1.tmp", false, false},
        {"sxe-1.tmp", false, false},
        {"", false, false},
        {"sx", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsTemporaryName(c.name, false), c.exact) << c.name;
        EXPECT_EQ(IsTemporaryName(c.name, true), c.anyCase) << c.name;
    }
}

} // namespace
